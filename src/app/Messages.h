#pragma once
#include <QString>
#include <functional>

class QWidget;

// Every message box of the program goes through here, so that tests can answer them.
namespace Messages {

enum class Kind { Plain, Error, Question };

struct Box {
    Kind kind = Kind::Plain;
    QString caption;
    QString text;
};

// Plain box: the application's title, no icon, an OK button.
void Show(QWidget *parent, const QString &text);
// System box with a caption and the error icon, OK button.
void ShowError(QWidget *parent, const QString &caption, const QString &text);
// System box with a caption, the warning icon and Yes/No; true for Yes.
bool AskYesNo(QWidget *parent, const QString &caption, const QString &text);

// Replaces the real boxes (tests): the handler sees each box and returns true for "Yes".
// An empty handler restores the real boxes.
using Handler = std::function<bool(const Box &)>;
void SetHandler(Handler handler);

} // namespace Messages
