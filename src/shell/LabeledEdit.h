#pragma once
#include <QLineEdit>

class QLabel;

// A line edit with its caption label just above its top-left corner; pos() is the edit's.
class LabeledEdit : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int LabelSpacing = 3;

    explicit LabeledEdit(QWidget *parent);

    QLabel *EditLabel() const { return label; }
    void SetLabelText(const QString &text);

protected:
    void moveEvent(QMoveEvent *event) override;
    void changeEvent(QEvent *event) override;

public:
    // The label comes and goes with its edit.
    void setVisible(bool visible) override;

private:
    void PlaceLabel();

    QLabel *label;
};
