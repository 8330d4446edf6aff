/*
 * Lets a person sign in to the shift and shows who is signed in. The widget keeps no sign-in state
 * of its own: it passes the name to Shift, and Shift's signals bring it back to Show, so a sign-in
 * made elsewhere shows here too. The order goes to Shift as it is typed.
 */
#include "OperatorSignIn.h"

#include "Shift.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
QString Clock(const QDateTime &utc) { return utc.toLocalTime().toString(QStringLiteral("HH:mm")); }
} // namespace

OperatorSignIn::OperatorSignIn(Shift &s, QWidget *parent) : QWidget(parent), shift(s)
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

    connect(edtOperator, &QLineEdit::returnPressed, this, [this] { SignIn(edtOperator->text()); });
    connect(btnSignIn, &QPushButton::clicked, this, [this] { SignIn(edtOperator->text()); });
    connect(btnSignOut, &QPushButton::clicked, this, &OperatorSignIn::SignOut);
    connect(edtOrder, &QLineEdit::textChanged, &shift, &Shift::SetOrder);
    connect(&shift, &Shift::SignedIn, this, &OperatorSignIn::Show);
    // Shift has already cleared the person, so Show falls back to the request to sign in; the text
    // for an ended shift must therefore come after it. Until() still holds the old end, which
    // ending a shift leaves alone.
    connect(&shift, &Shift::SignedOut, this, [this](const QString &who, bool ended) {
        Show();
        if (ended)
            lblOperator->setText(
                QStringLiteral("The shift of %1 ended at %2. %3").arg(who, Clock(shift.Until()), Shift::AskText()));
    });
    Show();
}

// On success Shift::SignIn has emitted SignedIn, and Show has swapped the fields, before the name
// is cleared. On a refusal an empty NameProblem means that the name was blank, and the usual
// request is shown.
bool OperatorSignIn::SignIn(const QString &name)
{
    if (!shift.SignIn(name)) {
        const QString problem = Shift::NameProblem(name);
        lblOperator->setText(problem.isEmpty() ? Shift::AskText() : problem);
        edtOperator->setFocus();
        return false;
    }
    edtOperator->clear();
    Q_EMIT Done();
    return true;
}

void OperatorSignIn::SignOut()
{
    shift.SignOut();
    // The field is visible again by now: SignOut emits SignedOut, whose handler runs Show first.
    edtOperator->setFocus();
}

void OperatorSignIn::Show()
{
    const QString person = shift.Person();
    const bool in = !person.isEmpty();
    lblOperator->setText(in ? QStringLiteral("Signed in: %1, since %2, until %3.")
                                  .arg(person, Clock(shift.Since()), Clock(shift.Until()))
                            : Shift::AskText());
    edtOperator->setVisible(!in);
    btnSignIn->setVisible(!in);
    btnSignOut->setVisible(in);
}
