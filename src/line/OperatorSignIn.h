#pragma once
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class Shift;

// The shift's sign-in on the screen: a badge scanned into the field (the scanner ends with Enter)
// or the name typed; who is signed in and until when; beside it the customer's order.
class OperatorSignIn : public QWidget {
    Q_OBJECT
public:
    OperatorSignIn(Shift &shift, QWidget *parent = nullptr);

    QLineEdit *edtOperator;
    QPushButton *btnSignIn;
    QPushButton *btnSignOut;
    QLabel *lblOperator; // who is signed in, and until when; or what to do
    QLineEdit *edtOrder;

    // False, with the reason shown, for an empty name.
    bool SignIn(const QString &name);
    void SignOut();

Q_SIGNALS:
    // Someone signed in from this widget: the face moves on to its scan field.
    void Done();

private:
    void Show();

    Shift &shift;
};
