#include "DayText.h"

QDate DayFrom(const QString &text)
{
    // A format holds the whole text to it; Qt::ISODate would take a day followed by anything.
    return text.size() == 10 ? QDate::fromString(text, QStringLiteral("yyyy-MM-dd")) : QDate();
}
