#include "OperatorSignIn.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace {
// A week: longer than any shift, and within what a timer can wait.
constexpr double LongestShiftHours = 24.0 * 7;
constexpr double DefaultShiftHours = 8;

QString Clock(const QDateTime &utc) { return utc.toLocalTime().toString(QStringLiteral("HH:mm")); }
} // namespace

OperatorSignIn::OperatorSignIn(double hours, bool mustSignIn, QWidget *parent)
    : QWidget(parent),
      shiftHours(std::isfinite(hours) && hours > 0 ? std::min(hours, LongestShiftHours) : DefaultShiftHours),
      required(mustSignIn)
{
    edtOperator = new QLineEdit(this);
    edtOperator->setObjectName(QStringLiteral("edtOperator"));
    edtOperator->setPlaceholderText(QStringLiteral("Scan your badge or type your name"));
    edtOperator->setAccessibleName(QStringLiteral("Operator"));
    btnSignIn = new QPushButton(QStringLiteral("Sign in"), this);
    btnSignIn->setObjectName(QStringLiteral("btnSignIn"));
    btnSignOut = new QPushButton(QStringLiteral("Sign out"), this);
    btnSignOut->setObjectName(QStringLiteral("btnSignOut"));
    lblOperator = new QLabel(this);
    lblOperator->setObjectName(QStringLiteral("lblOperator"));
    lblOperator->setWordWrap(true);
    edtOrder = new QLineEdit(this);
    edtOrder->setObjectName(QStringLiteral("edtOrder"));
    edtOrder->setPlaceholderText(QStringLiteral("Customer order (optional)"));
    edtOrder->setAccessibleName(QStringLiteral("Customer order"));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(edtOperator, 2);
    row->addWidget(btnSignIn);
    row->addWidget(lblOperator, 3);
    row->addWidget(btnSignOut);
    row->addWidget(edtOrder, 2);

    shiftEnd.setSingleShot(true);
    connect(&shiftEnd, &QTimer::timeout, this, &OperatorSignIn::ShiftEnded);
    connect(edtOperator, &QLineEdit::returnPressed, this, [this] { SignIn(edtOperator->text()); });
    connect(btnSignIn, &QPushButton::clicked, this, [this] { SignIn(edtOperator->text()); });
    connect(btnSignOut, &QPushButton::clicked, this, &OperatorSignIn::SignOut);
    Show();
}

QString OperatorSignIn::AskText()
{
    return QStringLiteral("Nobody is signed in. Scan your badge or type your name, then press Enter.");
}

bool OperatorSignIn::SignIn(const QString &name, const QDateTime &at)
{
    const QString who = name.simplified();
    if (who.isEmpty()) {
        lblOperator->setText(AskText());
        edtOperator->setFocus();
        return false;
    }
    person = who;
    since = at.toUTC();
    until = since.addMSecs(static_cast<qint64>(std::llround(shiftHours * 3600 * 1000)));
    // The timer only tells the window; Person() asks the clock, which a sleeping timer cannot miss.
    shiftEnd.start(static_cast<int>(std::clamp<qint64>(
        QDateTime::currentDateTimeUtc().msecsTo(until), 0, static_cast<qint64>(LongestShiftHours * 3600 * 1000))));
    edtOperator->clear();
    Show();
    Q_EMIT SignedIn(person);
    return true;
}

void OperatorSignIn::SignOut()
{
    const bool was = !person.isEmpty();
    person.clear();
    shiftEnd.stop();
    Show();
    edtOperator->setFocus();
    if (was)
        Q_EMIT SignedOut();
}

void OperatorSignIn::ShiftEnded()
{
    const QString who = person;
    SignOut();
    lblOperator->setText(QStringLiteral("The shift of %1 ended at %2. %3").arg(who, Clock(until), AskText()));
}

QString OperatorSignIn::Person(const QDateTime &now) const
{
    return !person.isEmpty() && now.toUTC() < until ? person : QString();
}

QString OperatorSignIn::Order() const { return edtOrder->text().simplified(); }

bool OperatorSignIn::MayStart(const QDateTime &now) const { return !required || !Person(now).isEmpty(); }

void OperatorSignIn::Show()
{
    const bool in = !person.isEmpty();
    lblOperator->setText(
        in ? QStringLiteral("Signed in: %1, since %2, until %3.").arg(person, Clock(since), Clock(until)) : AskText());
    edtOperator->setVisible(!in);
    btnSignIn->setVisible(!in);
    btnSignOut->setVisible(in);
}
