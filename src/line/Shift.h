#pragma once
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

// Who works the station this shift, by name, and the customer's order the next boards are for.
// A sign-in ends at sign-out or after the shift's hours; with an operator required, no board runs
// while nobody is signed in.
class Shift : public QObject {
    Q_OBJECT
public:
    // hours: how long a sign-in lasts; required: no board runs with nobody signed in.
    Shift(double hours, bool required, QObject *parent = nullptr);

    // False for a name that is blank once its stray blanks are gone, or that NameProblem refuses.
    bool SignIn(const QString &name, const QDateTime &at = QDateTime::currentDateTimeUtc());
    // Why a name cannot go on a board's record and certificate (a control or direction character
    // in it); empty when it can.
    static QString NameProblem(const QString &name);
    void SignOut();
    // The person signed in at `now`; empty when nobody is or the shift has ended.
    QString Person(const QDateTime &now = QDateTime::currentDateTimeUtc()) const;
    QDateTime Since() const { return since; }
    QDateTime Until() const { return until; }
    void SetOrder(const QString &order) { currentOrder = order.simplified(); }
    QString Order() const { return currentOrder; }
    bool Required() const { return required; }
    // A board may start: someone is signed in, or nobody needs to be.
    bool MayStart(const QDateTime &now = QDateTime::currentDateTimeUtc()) const;
    // What the station asks of someone before a board can start.
    static QString AskText();

Q_SIGNALS:
    void SignedIn(const QString &person);
    // who: the person whose sign-in ended; ended: the shift ran out rather than a sign-out.
    void SignedOut(const QString &who, bool ended);

private:
    void End(bool ended);

    double hours;
    bool required;
    QString person;
    QString currentOrder;
    QDateTime since, until; // UTC
    QTimer shiftEnd;
};
