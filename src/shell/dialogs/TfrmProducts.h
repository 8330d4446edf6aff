#pragma once
#include <QDialog>
#include <QString>

#include "Product.h"
#include "ProductColumns.h"
#include "ProductList.h"

#include <functional>
#include <optional>

class ProfileFile;
class QPushButton;
class QTableWidget;
class QWidget;

// The product list: choose the product to calibrate and, in full-feature mode, add, edit and
// remove products.
class TfrmProducts : public QDialog {
    Q_OBJECT

public:
    // Columns of lvProducts.
    using enum ProductColumn;

    TfrmProducts(ProfileFile &catalogue, bool fullFeature, QWidget *parent = nullptr);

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
    // The model behind the rows, one product per row in the same order.
    const ProductList &Products() const { return products; }

    // Shows a handler's error; the shell routes it to the general error reporter.
    std::function<void(const QString &)> ReportError;
    // Keeps the choice of a Select (the program saves its Model); may throw FileWriteError.
    std::function<void(const TProduct &)> SaveChoice;
    // The dialogs behind New, Edit and Remove, handed in by the window that creates them all:
    // the administrator password first (true only for the right one), then the product editor,
    // modally, on a new product or on the selected row. Unset, the button does nothing.
    std::function<bool()> AskPassword;
    std::function<void()> NewProduct;
    std::function<void()> EditProduct;
    // Runs after Remove took a product out of the catalogue, with the product as it was.
    std::function<void(const std::optional<TProduct> &before, const std::optional<TProduct> &after)> Changed;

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
    // One per row of lvProducts, in the same order.
    ProductList products;
};
