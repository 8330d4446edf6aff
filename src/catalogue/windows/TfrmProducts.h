#pragma once
#include <QDialog>
#include <QString>

#include "Product.h"
#include "ProductList.h"

#include <array>
#include <functional>

class ProfileFile;
class QPushButton;
class QTableWidget;
class QWidget;
class TfrmEditProduct;
class TfrmPassword;

// Texts of the two 8-bit product fields, indexed by the field's value.
inline constexpr std::array<const char *, 2> PolarityNames{"Normal", "Reversed"};
inline constexpr std::array<const char *, 2> DoutNames{"VCLAMP", "DOUT"};

// The product list: choose the product to calibrate and, in full-feature mode, add, edit and
// remove products.
class TfrmProducts : public QDialog {
    Q_OBJECT

public:
    // Columns of lvProducts; Caption holds the Model.
    enum Column {
        ColModel,
        ColName,
        ColPolarity,
        ColUnit,
        ColOutputLow,
        ColOutputHigh,
        ColInputZero,
        ColInputSpan,
        ColExcitedVoltage,
        ColTimesFactor,
        ColPlusFactor,
        ColDout,
        ColumnCount
    };

    TfrmProducts(ProfileFile &catalogue, bool fullFeature, QWidget *parent = nullptr);

    // Also hands this list to the editor, which reads its selected row and reloads it.
    void SetDialogs(TfrmEditProduct *editor, TfrmPassword *password);

    void LoadProducts();
    void SelectModel(const QString &model);
    // Copies a row's product into the current product (Model untouched).
    void ApplyProductRow(int row);

    // The product chosen by the last Select (refreshed by an edit of its own row); the list
    // starts from the one the program holds.
    const TProduct &Current() const { return current; }
    void SetCurrent(const TProduct &product) { current = product; }
    void UpdateButtons();

    // The one selected row, or -1.
    int SelectedRow() const;
    QString RowText(int row, int column) const;
    // The product a row shows, with its values as read: a cell holds only 15 digits.
    const TProduct &RowProduct(int row) const;

    // Shows a handler's error; the shell routes it to the general error reporter.
    std::function<void(const QString &)> ReportError;
    // Keeps the choice of a Select (the program saves its Model); may throw FileWriteError.
    std::function<void(const TProduct &)> SaveChoice;

    QTableWidget *lvProducts = nullptr;
    QWidget *pnlTop = nullptr;
    QWidget *pnlBottom = nullptr;
    QPushButton *btnSelect = nullptr;
    QPushButton *btnEdit = nullptr;
    QPushButton *btnNew = nullptr;
    QPushButton *btnDelete = nullptr;

public Q_SLOTS:
    // Select; start-up calls it directly on the hidden window.
    void btnSelectClick();
    void btnEditClick();
    void btnNewClick();
    void btnDeleteClick();
    void lvProductsClick();
    void lvProductsDblClick();
    void FormShow();

Q_SIGNALS:
    // Every close, shown or not: after Select, by the close box, after the hidden Select.
    void FormClose();

public:
    // Select without the handler's guard: throws when saving the choice is refused, after the
    // list has closed with the choice made.
    void SelectProduct();

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Guarded(const std::function<void()> &action);
    void ShowRow(int row, const TProduct &product);

    ProfileFile &catalogue;
    bool fullFeature;
    TProduct current;
    TfrmEditProduct *editor = nullptr;
    TfrmPassword *password = nullptr;
    // One per row of lvProducts, in the same order.
    ProductList products;
};
