/*
 * Keeps who is signed in and until when, and decides whether a board may start. SignIn sets the
 * person and the times; End clears the person and is reached from SignOut or from the timer.
 * Person compares with the clock, so an expired shift is over even before the timer fires.
 */
#include "Shift.h"

#include "PrintableText.h"

#include <algorithm>
#include <cmath>

namespace {
// A week: longer than any shift, and within what a timer can wait.
constexpr double LongestShiftHours = 24.0 * 7;
constexpr double DefaultShiftHours = 8;
} // namespace

// Zero, negative and non-finite hours give 8; 200 gives 168.
Shift::Shift(double shiftHours, bool mustSignIn, QObject *parent)
    : QObject(parent),
      hours(std::isfinite(shiftHours) && shiftHours > 0 ? std::min(shiftHours, LongestShiftHours) : DefaultShiftHours),
      required(mustSignIn)
{
    shiftEnd.setSingleShot(true);
    connect(&shiftEnd, &QTimer::timeout, this, [this] { End(true); });
}

QString Shift::AskText()
{
    return QStringLiteral("Nobody is signed in. Scan your badge or type your name, then press Enter.");
}

QString Shift::NameProblem(const QString &name)
{
    if (const std::optional<QChar> c = PrintableText::Unprintable(name.simplified()))
        return QStringLiteral("The name holds a character that is not printable text (%1). Scan the badge again or "
                              "type the name.")
            .arg(PrintableText::CodePoint(*c));
    return {};
}

bool Shift::SignIn(const QString &name, const QDateTime &at)
{
    const QString who = name.simplified();
    if (who.isEmpty() || !NameProblem(who).isEmpty())
        return false;
    person = who;
    since = at.toUTC();
    // Eight hours are 28,800,000 ms. For the timer, an end already past gives a wait of 0, and the
    // longest wait, 604,800,000 ms, fits an int.
    until = since.addMSecs(static_cast<qint64>(std::llround(hours * 3600 * 1000)));
    // The timer only tells the faces; Person() asks the clock, which a sleeping timer cannot miss.
    shiftEnd.start(static_cast<int>(std::clamp<qint64>(
        QDateTime::currentDateTimeUtc().msecsTo(until), 0, static_cast<qint64>(LongestShiftHours * 3600 * 1000))));
    Q_EMIT SignedIn(person);
    return true;
}

void Shift::SignOut() { End(false); }

// The person is cleared before the signal, so a listener that asks Person() gets nobody; with
// nobody signed in, no signal goes out.
void Shift::End(bool ended)
{
    const QString who = person;
    person.clear();
    shiftEnd.stop();
    if (!who.isEmpty())
        Q_EMIT SignedOut(who, ended);
}

QString Shift::Person(const QDateTime &now) const
{
    return !person.isEmpty() && now.toUTC() < until ? person : QString();
}

bool Shift::MayStart(const QDateTime &now) const { return !required || !Person(now).isEmpty(); }
