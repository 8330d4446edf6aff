#pragma once
#include <QApplication>

// Last line of defence: an error that a handler failed to catch is reported here instead of
// unwinding through the event loop.
class GuardedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override;
};
