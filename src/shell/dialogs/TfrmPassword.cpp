/*
 * Checks the typed password against a stored hash and closes as accepted on a match. Any other
 * outcome of OK shows a message and leaves the dialog open for another try. The field is emptied
 * at each show, so one dialog object can be asked again and again.
 */
#include "TfrmPassword.h"

#include "AdminPassword.h"
#include "AppError.h"
#include "Messages.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include <exception>
#include <utility>

TfrmPassword::TfrmPassword(HashSource hashSource, QWidget *parent) : QDialog(parent), currentHash(std::move(hashSource))
{
    setObjectName(QStringLiteral("frmPassword"));
    setWindowTitle(QStringLiteral("Type in password"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(12);
    setFont(font);
    setFixedSize(233, 94);

    lblPassword = new QLabel(QStringLiteral("Password:"), this);
    lblPassword->setObjectName(QStringLiteral("lblPassword"));
    lblPassword->move(32, 8);
    mePassword = new QLineEdit(this);
    mePassword->setObjectName(QStringLiteral("mePassword"));
    mePassword->setGeometry(32, 24, 169, 20);
    mePassword->setEchoMode(QLineEdit::Password);
    // The field takes no more characters than this, so the check is not handed a longer text.
    mePassword->setMaxLength(MaxAdminPasswordLength);
    mePassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42;")); // '*'
    lblPassword->setBuddy(mePassword);
    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(80, 56, 75, 25);
    btnOK->setDefault(true);

    connect(btnOK, &QPushButton::clicked, this, &TfrmPassword::btnOKClick);
}

void TfrmPassword::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Restoring a minimised window also sends a show event, a spontaneous one, which must not wipe
    // a half-typed password.
    if (!event->spontaneous())
        FormShow();
}

void TfrmPassword::FormShow()
{
    mePassword->clear();
    mePassword->setFocus();
}

void TfrmPassword::btnOKClick()
{
    try {
        const QString hash = currentHash ? currentHash() : QString();
        // A missing source and an empty hash end the same way: OK is refused before any
        // comparison, so an unset password does not mean free entry.
        if (hash.isEmpty()) {
            Messages::ShowError(this, QStringLiteral("Error"),
                QStringLiteral("No administrator password is set. Set one with: tovrin-admin set-password"));
            return;
        }
        if (VerifyAdminPassword(hash, mePassword->text())) {
            accept();
            return;
        }
        Messages::ShowError(this, QStringLiteral("Error"), QStringLiteral("Invalid password!"));
    } catch (const AppError &error) {
        Messages::ShowError(this, QStringLiteral("Error"), error.Message());
    } catch (const std::exception &error) {
        Messages::ShowError(this, QStringLiteral("Error"), QString::fromLocal8Bit(error.what()));
    }
}
