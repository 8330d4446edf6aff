#pragma once
// Shared helpers of the shell's widget tests: a temporary settings folder and a recorder of
// message boxes.
#include "Messages.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <functional>

#include <csignal>
#include <sys/resource.h>

struct SeenBox {
    Messages::Box box;
    bool mainWindowVisible = false;
};

// Answers every box with Yes and remembers it, with whether the window was visible then.
class BoxRecorder {
public:
    explicit BoxRecorder(std::function<bool()> windowVisible = [] { return false; })
    {
        Messages::SetHandler([this, windowVisible](const Messages::Box &box) {
            seen.append({box, windowVisible()});
            return true;
        });
    }
    ~BoxRecorder() { Messages::SetHandler({}); }
    BoxRecorder(const BoxRecorder &) = delete;
    BoxRecorder &operator=(const BoxRecorder &) = delete;

    QStringList Texts() const
    {
        QStringList texts;
        for (const SeenBox &s : seen)
            texts << s.box.text;
        return texts;
    }

    QList<SeenBox> seen;
};

inline void WriteFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

inline QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// While it lives, no file of this process can grow: every settings write is refused, also for
// root, who could write into a read-only folder.
class RefusedWrites {
public:
    RefusedWrites()
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = saved;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &none);
    }
    ~RefusedWrites()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }
    RefusedWrites(const RefusedWrites &) = delete;
    RefusedWrites &operator=(const RefusedWrites &) = delete;

private:
    rlimit saved{};
    void (*previousHandler)(int) = nullptr;
};
