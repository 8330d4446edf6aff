#pragma once
#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// Asks for the administrator password; the modal result is Accepted only for the right one.
class TfrmPassword : public QDialog {
    Q_OBJECT

public:
    // Returns the stored hash; asked at every OK so that a newly set password works at once.
    using HashSource = std::function<QString()>;

    explicit TfrmPassword(HashSource currentHash, QWidget *parent = nullptr);

    QLabel *lblPassword = nullptr;
    QLineEdit *mePassword = nullptr;
    QPushButton *btnOK = nullptr;

public Q_SLOTS:
    void FormShow();
    void btnOKClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    HashSource currentHash;
};
