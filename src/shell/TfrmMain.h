#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

#include "StepOutcome.h"

class LabeledEdit;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
struct StepResult;
class Workflow;
class TfrmEditProduct;
class TfrmPassword;
class TfrmProducts;
class TfrmWriteOTP;

// The program's one working window: port and product at the top, then the six steps.
class TfrmMain : public QWidget {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 597;
    static constexpr int ClientHeight = 648;
    static constexpr int TopBarHeight = 45;
    static constexpr int StatusBarHeight = 19;
    static constexpr int BaseFontPixels = 12;
    static constexpr int WorkFontPixels = 21;
    static constexpr int StepFontPixels = 29;

    // Lists the ports for cbxPort; gets the saved port so that a device path can be offered.
    using PortLister = std::function<QStringList(const QString &savedPort)>;

    // settingsFolder holds "config.ini", "Products.dbs" and "tovrin.ini". Creates the four
    // dialogs after the window itself, in the program's order.
    explicit TfrmMain(const QString &settingsFolder, PortLister portLister = {}, QWidget *parent = nullptr);
    ~TfrmMain() override;

    // The first show runs the start-up sequence just before the window appears.
    void setVisible(bool visible) override;

    // Fills the window from the chosen product; run by every close of the product list.
    void ShowCurrentProduct();

    // Handlers.
    void btnOpenClick();
    void cbxPortChange();
    void btnProductClick();
    void btnChipCheckClick();
    void btnInitClick();
    void btnCorrectClick();
    void btnWriteOTPClick();
    void leDesireOutLowChange();
    void leDesireOutHighChange();

    // The workflow the window drives.
    Workflow &Flow() { return *flow; }

    TfrmWriteOTP *frmWriteOTP = nullptr;
    TfrmProducts *frmProducts = nullptr;
    TfrmEditProduct *frmEditProduct = nullptr;
    TfrmPassword *frmPassword = nullptr;

    // Top bar.
    QWidget *pnlTop = nullptr;
    QLabel *lblPort = nullptr;
    QComboBox *cbxPort = nullptr;
    QPushButton *btnOpen = nullptr;
    QLabel *imgLogo = nullptr;
    // Work area.
    QFrame *pnlWork = nullptr;
    QLabel *lblBoardType = nullptr;
    QPushButton *btnProduct = nullptr;
    QLabel *lblDescription = nullptr;
    QFrame *pnlProductName = nullptr;
    QLabel *lblProductName = nullptr;
    QLabel *lblStep1 = nullptr;
    QPushButton *btnChipCheck = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    LabeledEdit *leInputZero = nullptr;
    LabeledEdit *leInputSpan = nullptr;
    LabeledEdit *leDesireOutLow = nullptr;
    LabeledEdit *leDesireOutHigh = nullptr;
    QLabel *lblStep3 = nullptr;
    QPushButton *btnInit = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    LabeledEdit *leMeasuredOutLow = nullptr;
    LabeledEdit *leMeasuredOutHigh = nullptr;
    QCheckBox *ckxReverseInput = nullptr;
    QLabel *lblStep5 = nullptr;
    QPushButton *btnCorrect = nullptr;
    QLabel *lblStep6 = nullptr;
    QPushButton *btnWriteOTP = nullptr;
    // Status bar.
    QWidget *stbMain = nullptr;
    QLabel *lblVersion = nullptr;
    QLabel *lblWebsite = nullptr;

protected:
    void changeEvent(QEvent *event) override;

private:
    void CreateControls();
    void CreateDialogs();
    void FormShow();
    void ShowSteps();
    // A step's message, then its focus; the core calls it when the step's rules say.
    void ShowResult(const StepResult &result);

    void FocusEdit(EditField field);
    void WriteDesireOut(const LabeledEdit *edit, bool high);
    void ReportUnsavedEdit(const LabeledEdit *edit);
    template <class F> void Guarded(F &&f);

    std::unique_ptr<Workflow> flow;
    PortLister portLister;
    // The refused write of a desired output, reported when its edit ends.
    QHash<const LabeledEdit *, QString> unsavedEdits;
    bool started = false;
};
