#pragma once
#include <QDateTime>
#include <QString>
#include <QTimer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

// Who works the station this shift, by name: a badge scanned into the field (the scanner ends
// with Enter) or the name typed. A sign-in ends at sign-out or after the shift's hours. Beside it
// the customer's order the next boards are for, when there is one.
class OperatorSignIn : public QWidget {
    Q_OBJECT
public:
    // shiftHours: how long a sign-in lasts; required: no board runs with nobody signed in.
    OperatorSignIn(double shiftHours, bool required, QWidget *parent = nullptr);

    QLineEdit *edtOperator;
    QPushButton *btnSignIn;
    QPushButton *btnSignOut;
    QLabel *lblOperator; // who is signed in, and until when; or what to do
    QLineEdit *edtOrder;

    // False, with the reason shown, for an empty name.
    bool SignIn(const QString &name, const QDateTime &at = QDateTime::currentDateTimeUtc());
    void SignOut();
    // The person signed in at `now`; empty when nobody is or the shift has ended.
    QString Person(const QDateTime &now = QDateTime::currentDateTimeUtc()) const;
    QString Order() const;
    // A board may start: someone is signed in, or nobody needs to be.
    bool MayStart(const QDateTime &now = QDateTime::currentDateTimeUtc()) const;
    // What the station asks of someone before a board can start.
    static QString AskText();

Q_SIGNALS:
    void SignedIn(const QString &person);
    void SignedOut();

private:
    void Show();
    void ShiftEnded();

    double shiftHours;
    bool required;
    QString person;
    QDateTime since, until; // UTC
    QTimer shiftEnd;
};
