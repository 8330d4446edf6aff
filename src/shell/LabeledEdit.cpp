/*
 * Keeps a caption label in step with its line edit. The label is a sibling, not a child, so moves,
 * font changes, enabling and visibility must be passed on by hand.
 */
#include "LabeledEdit.h"

#include <QEvent>
#include <QLabel>

LabeledEdit::LabeledEdit(QWidget *parent) : QLineEdit(parent), label(new QLabel(parent))
{
    label->setTextFormat(Qt::PlainText);
    label->setBuddy(this);
    PlaceLabel();
}

void LabeledEdit::SetLabelText(const QString &text)
{
    label->setText(text);
    PlaceLabel();
}

void LabeledEdit::PlaceLabel()
{
    label->setFont(font());
    label->adjustSize();
    // An edit at y 60 with a label 20 high puts the label at 37.
    label->move(x(), y() - label->height() - LabelSpacing);
}

void LabeledEdit::moveEvent(QMoveEvent *event)
{
    QLineEdit::moveEvent(event);
    PlaceLabel();
}

void LabeledEdit::changeEvent(QEvent *event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        PlaceLabel();
    else if (event->type() == QEvent::EnabledChange)
        label->setEnabled(isEnabled());
}

void LabeledEdit::setVisible(bool visible)
{
    QLineEdit::setVisible(visible);
    label->setVisible(visible);
}
