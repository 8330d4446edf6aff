#pragma once
#include "BoardInfo.h"
#include "ProgramBank.h"

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;

// Confirmation before a permanent programming; shown modally from the main window.
class TfrmWriteOTP : public QDialog {
    Q_OBJECT
public:
    // Results of exec(): Accepted when programmed and checked; Rejected when nothing was written;
    // ProgramFailed when writes were attempted but not confirmed (the bank may be partly used).
    enum Result { ProgramFailed = 2 };

    // info is the main window's BoardInfo, read at every show; program runs the programming.
    TfrmWriteOTP(const BoardInfo &info, std::function<ProgramOutcome()> program, QWidget *parent = nullptr);

    QLabel *lblInfo;
    QLabel *Label3;
    QPushButton *btnOK;
    QPushButton *btnCancel;

    // Close box and Escape end up here; ignored while a programming runs.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();
    void btnOKClick();
    void btnCancelClick();

    const BoardInfo &info;
    std::function<ProgramOutcome()> program;
    bool running = false;
};
