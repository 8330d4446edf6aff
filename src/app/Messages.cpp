/*
 * Shows message boxes or hands them to an installed handler. Each of the three calls checks the
 * handler first; when one is set, it receives a Box and no QMessageBox is created. Otherwise a
 * modal box blocks the caller until the user answers.
 */
#include "Messages.h"

#include <QApplication>
#include <QMessageBox>

namespace Messages {
namespace {
// Created on first use, so it exists even if SetHandler is called during static initialization.
Handler &handler()
{
    static Handler h;
    return h;
}

QString applicationTitle()
{
    const QString name = QGuiApplication::applicationDisplayName();
    return name.isEmpty() ? QStringLiteral("Tovrin") : name;
}
} // namespace

void SetHandler(Handler h) { handler() = std::move(h); }

void Show(QWidget *parent, const QString &text)
{
    if (handler()) {
        handler()(Box{Kind::Plain, applicationTitle(), text});
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, applicationTitle(), text, QMessageBox::Ok, parent);
    box.exec();
}

void ShowError(QWidget *parent, const QString &caption, const QString &text)
{
    if (handler()) {
        handler()(Box{Kind::Error, caption, text});
        return;
    }
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

bool AskYesNo(QWidget *parent, const QString &caption, const QString &text)
{
    if (handler())
        return handler()(Box{Kind::Question, caption, text});
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
    // Anything but Yes, such as closing the box, counts as No.
    return box.exec() == QMessageBox::Yes;
}

} // namespace Messages
