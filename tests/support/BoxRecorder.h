#pragma once
// Stands in for every message box while it lives. A test names the boxes it expects, by whole text
// or by prefix, with the answer to give; any other box fails the running test with its text, as it
// does without a recorder. Its end hands the boxes back to the guard every Qt test starts with.
#include "Messages.h"
#include "UnexpectedBoxes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

namespace TestSupport {

class BoxRecorder {
public:
    // Sees each box while it is open, before it is answered.
    using Observer = std::function<void(const Messages::Box &)>;

    explicit BoxRecorder(Observer observer = {}) : observer(std::move(observer))
    {
        Messages::SetHandler([this](const Messages::Box &box) { return Answer(box); });
    }
    ~BoxRecorder() { GuardAgainstUnexpectedBoxes(); }
    BoxRecorder(const BoxRecorder &) = delete;
    BoxRecorder &operator=(const BoxRecorder &) = delete;

    // One box with exactly this text.
    BoxRecorder &Expect(const QString &text, bool yes = true) { return Add(text, false, true, yes); }
    // One box whose text starts with this.
    BoxRecorder &ExpectPrefix(const QString &prefix, bool yes = true) { return Add(prefix, true, true, yes); }
    // Boxes with exactly this text, or starting with this prefix, as often as they come.
    BoxRecorder &Allow(const QString &text, bool yes = true) { return Add(text, false, false, yes); }
    BoxRecorder &AllowPrefix(const QString &prefix, bool yes = true) { return Add(prefix, true, false, yes); }

    const QList<Messages::Box> &Boxes() const { return shown; }
    QStringList Texts() const
    {
        QStringList result;
        for (const Messages::Box &box : shown)
            result << box.text;
        return result;
    }
    // Forgets the boxes seen so far; expectations stay as they are.
    void Clear() { shown.clear(); }

private:
    struct Expected {
        QString text;
        bool prefix;
        bool once;
        bool yes;
        bool used = false;
    };

    BoxRecorder &Add(const QString &text, bool prefix, bool once, bool yes)
    {
        expected.push_back({text, prefix, once, yes});
        return *this;
    }

    bool Answer(const Messages::Box &box)
    {
        shown.append(box);
        if (observer)
            observer(box);
        for (Expected &e : expected) {
            const bool matches = e.prefix ? box.text.startsWith(e.text) : box.text == e.text;
            if (matches && !e.used) {
                e.used = e.once;
                return e.yes;
            }
        }
        return FailUnexpectedBox(box);
    }

    Observer observer;
    std::vector<Expected> expected;
    QList<Messages::Box> shown;
};

} // namespace TestSupport
