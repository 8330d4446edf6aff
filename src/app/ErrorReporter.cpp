#include "ErrorReporter.h"

#include "Messages.h"

#include <QDebug>

namespace ErrorReporter {

void Report(QWidget *parent, const QString &text) noexcept
{
    try {
        Messages::Show(parent, text);
    } catch (...) {
        // The box itself failed: the error must not be lost silently.
        qCritical("%s", qUtf8Printable(text));
    }
}

} // namespace ErrorReporter
