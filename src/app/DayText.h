#pragma once
#include <QDate>
#include <QString>

// A calendar day written YYYY-MM-DD, the whole text and nothing after it; an invalid date for
// anything else, so that "2027-01-01x" or "2099-12-31 extended" is refused, not read as its start.
QDate DayFrom(const QString &text);
