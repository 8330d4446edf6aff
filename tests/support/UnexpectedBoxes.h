#pragma once
// The message-box guard every Qt test starts with: a box no test expected fails the running test
// with its text, instead of waiting for a click that never comes. A BoxRecorder takes over while
// it lives and hands back to the guard.
#include "Messages.h"

#include <QString>
#include <QTest>

namespace TestSupport {

// Fails the running test with the box's text, or the whole run outside any test function, and
// answers No: the cautious answer to a question nobody expected.
inline bool FailUnexpectedBox(const Messages::Box &box)
{
    const QString what = QStringLiteral("a message box the test did not expect: \"%1\"").arg(box.text);
    if (!QTest::currentTestFunction())
        qFatal("%s", qPrintable(what));
    QTest::qFail(qPrintable(what), __FILE__, __LINE__);
    return false;
}

inline void GuardAgainstUnexpectedBoxes() { Messages::SetHandler(&FailUnexpectedBox); }

} // namespace TestSupport
