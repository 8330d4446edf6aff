#pragma once
// Shared helpers of the shell's widget tests: a temporary settings folder and a recorder of
// message boxes.
#include "Messages.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <functional>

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
