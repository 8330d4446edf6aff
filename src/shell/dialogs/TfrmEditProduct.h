#pragma once
#include <QDialog>
#include <QString>

#include "Product.h"

#include <cstdint>
#include <functional>
#include <optional>

class ProductList;
class ProfileFile;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// Adds a product or changes the one selected in the product list, then has that list reload.
class TfrmEditProduct : public QDialog {
    Q_OBJECT

public:
    static constexpr std::uint8_t EditMode = 0;
    static constexpr std::uint8_t NewMode = 1;

    explicit TfrmEditProduct(ProfileFile &catalogue, QWidget *parent = nullptr);

    // The list model an edit starts from, and which of its rows is selected (-1 for none).
    void SetProducts(const ProductList *products, std::function<int()> selectedRow);
    void SetMode(std::uint8_t mode);
    std::uint8_t Mode() const { return EditorMode; }

    // Shows a handler's error; the shell routes it to the general error reporter.
    std::function<void(const QString &)> ReportError;
    // Runs after a save with the saved Model, so that the list shows it.
    std::function<void(const QString &model)> Saved;
    // Runs after the catalogue changed, with the product as it was (none: added) and as it is now
    // (none: removed).
    std::function<void(const std::optional<TProduct> &before, const std::optional<TProduct> &after)> Changed;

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
    const ProductList *products = nullptr;
    std::function<int()> selectedRow;
    std::uint8_t EditorMode = EditMode;
    // Receives the values of a save as they are read.
    TProduct product;
};
