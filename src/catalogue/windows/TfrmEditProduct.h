#pragma once
#include <QDialog>
#include <QString>

#include "Product.h"

#include <cstdint>
#include <functional>

class ProfileFile;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class TfrmProducts;

// Adds a product or changes the one selected in the list window, then reloads that list.
class TfrmEditProduct : public QDialog {
    Q_OBJECT

public:
    static constexpr std::uint8_t EditMode = 0;
    static constexpr std::uint8_t NewMode = 1;

    explicit TfrmEditProduct(ProfileFile &catalogue, QWidget *parent = nullptr);

    // The list whose selected row an edit starts from and which a save reloads.
    void SetList(TfrmProducts *list);
    void SetMode(std::uint8_t mode);
    std::uint8_t Mode() const { return EditorMode; }

    // Shows a handler's error; the shell routes it to the general error reporter.
    std::function<void(const QString &)> ReportError;

    QWidget *Panel1 = nullptr;
    QLineEdit *leModel = nullptr;
    QLineEdit *leName = nullptr;
    QLineEdit *leOutputHigh = nullptr;
    QComboBox *cbbPolarity = nullptr;
    QLineEdit *leExcitedVoltage = nullptr;
    QLineEdit *leInputSpan = nullptr;
    QLineEdit *lePlusFactor = nullptr;
    QLineEdit *leInputZero = nullptr;
    QLineEdit *leOutputLow = nullptr;
    QLineEdit *leTimesFactor = nullptr;
    QComboBox *cbbMeasureUnit = nullptr;
    QComboBox *cbbDout = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

public Q_SLOTS:
    void FormShow();
    void btnOKClick();
    void btnCancelClick();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QLineEdit *AddEdit(const char *name, const char *label, int left, int top, int width);
    QComboBox *AddCombo(const char *name, const char *label, int labelLeft, int labelTop, int left, int top, int width);
    void ShowRow();
    void ShowDefaults();
    void Save();

    ProfileFile &catalogue;
    TfrmProducts *list = nullptr;
    std::uint8_t EditorMode = EditMode;
    // Receives the values of a save as they are read.
    TProduct product;
};
