#pragma once
#include <QString>
#include <exception>
#include <utility>

#include "AppError.h"

class QWidget;

// The general error reporter: an error that ends a handler is shown with its text, and the
// program goes on. Nothing may escape into the Qt event loop.
namespace ErrorReporter {

// Shows the text in a plain message box (through Messages, so tests can see it).
void Report(QWidget *parent, const QString &text) noexcept;

// Runs f; an error that ends it is reported. True when f ran to its end.
template <class F> bool Guarded(QWidget *parent, F &&f) noexcept
{
    try {
        std::forward<F>(f)();
        return true;
    } catch (const AppError &e) {
        Report(parent, e.Message());
    } catch (const std::exception &e) {
        Report(parent, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        Report(parent, QStringLiteral("Unknown error"));
    }
    return false;
}

} // namespace ErrorReporter
