/*
 * Shows the catalogue as a table from which a product is chosen, added, changed or removed. The
 * table and the products model hold the same rows in the same order, so one row number serves
 * both; loading and removal have to keep them in step. The chosen product lives in current, which
 * a selection replaces and an edit of that same product refreshes. Editing, the password question
 * and saving the choice are callbacks set from outside, and the button handlers run them inside
 * Guarded. Each close emits FormClose.
 */
#include "TfrmProducts.h"

#include "AppError.h"
#include "CatalogueStore.h"
#include "Messages.h"
#include "ProfileFile.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>

#include <array>
#include <exception>

namespace {

// One table column: header text in UTF-8, width in pixels, and whether the header and the cells
// are centred.
struct ColumnLayout {
    const char *header;
    int width;
    bool centred;
};

// Indexed by column number, so the order must be that of the enum. A missing entry would still
// compile and leave the last column without a header text.
constexpr std::array<ColumnLayout, TfrmProducts::ColumnCount> Columns{{
    {"Type", 130, false},
    {"Description", 500, true},
    {"Input Polarity", 95, true},
    {"Unit", 50, true},
    {"No load output", 95, true},
    {"Loaded output", 95, true},
    {"No load input (mV/V)", 95, true},
    {"Loaded input (mV/V)", 95, true},
    {"Excitation (V)", 95, true},
    {"*", 0, true},
    {"+", 0, true},
    {"DOUT", 0, false},
}};

// The factors and the output-pin mode are kept out of the operator's sight.
constexpr int FirstHiddenColumn = TfrmProducts::ColTimesFactor;

const QString SelectFirstText = QStringLiteral("请先选择一个产品!");

QFont WindowFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(12);
    return font;
}

} // namespace

TfrmProducts::TfrmProducts(ProfileFile &catalogueFile, bool fullFeatureMode, QWidget *parent)
    : QDialog(parent), catalogue(catalogueFile), fullFeature(fullFeatureMode)
{
    setObjectName(QStringLiteral("frmProducts"));
    setWindowTitle(QStringLiteral("Product List"));
    setFont(WindowFont());
    setSizeGripEnabled(true);
    resize(862, 260);
    // Guarded calls this without a test, so a replacement must not be empty.
    ReportError = [this](const QString &text) { Messages::Show(this, text); };

    pnlTop = new QWidget(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    lvProducts = new QTableWidget(0, ColumnCount, pnlTop);
    lvProducts->setObjectName(QStringLiteral("lvProducts"));
    lvProducts->setSelectionMode(QAbstractItemView::SingleSelection);
    lvProducts->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvProducts->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvProducts->setShowGrid(true);
    lvProducts->setSortingEnabled(false);
    lvProducts->setWordWrap(false);
    lvProducts->verticalHeader()->hide();
    QHeaderView *header = lvProducts->horizontalHeader();
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    // Allows sections of width 0, which the hidden columns use.
    header->setMinimumSectionSize(0);
    header->setStretchLastSection(false);
    for (int column = 0; column < ColumnCount; ++column) {
        const ColumnLayout &columnLayout = Columns[static_cast<std::size_t>(column)];
        auto *item = new QTableWidgetItem(QString::fromUtf8(columnLayout.header));
        item->setTextAlignment(columnLayout.centred ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
        lvProducts->setHorizontalHeaderItem(column, item);
        // A fixed section cannot be dragged, so the user cannot pull a hidden column open. The
        // other columns stay resizable.
        if (column >= FirstHiddenColumn)
            header->setSectionResizeMode(column, QHeaderView::Fixed);
        header->resizeSection(column, columnLayout.width);
    }
    // A table gets its mouse events through the viewport, so a filter on the table itself would
    // miss the clicks.
    lvProducts->viewport()->installEventFilter(this);
    auto *topLayout = new QVBoxLayout(pnlTop);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->addWidget(lvProducts);

    pnlBottom = new QWidget(this);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    pnlBottom->setFixedHeight(46);
    const auto makeButton = [this](const char *name, const char *caption, int left) {
        auto *button = new QPushButton(QString::fromUtf8(caption), pnlBottom);
        button->setObjectName(QString::fromUtf8(name));
        button->setGeometry(left, 11, 75, 25);
        return button;
    };
    btnSelect = makeButton("btnSelect", "&Select", 12);
    btnEdit = makeButton("btnEdit", "&Edit", 100);
    btnNew = makeButton("btnNew", "&New", 188);
    btnDelete = makeButton("btnDelete", "&Remove", 276);
    btnSelect->setDefault(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlTop);
    layout->addWidget(pnlBottom);

    connect(btnSelect, &QPushButton::clicked, this, &TfrmProducts::btnSelectClick);
    connect(btnEdit, &QPushButton::clicked, this, &TfrmProducts::btnEditClick);
    connect(btnNew, &QPushButton::clicked, this, &TfrmProducts::btnNewClick);
    connect(btnDelete, &QPushButton::clicked, this, &TfrmProducts::btnDeleteClick);
}

// Turns an exception from a handler into a report, as Qt does not support one leaving a slot.
// Nothing is rolled back: what the action did before the throw stands.
void TfrmProducts::Guarded(const std::function<void()> &action)
{
    try {
        action();
    } catch (const AppError &error) {
        ReportError(error.Message());
    } catch (const std::exception &error) {
        ReportError(QString::fromLocal8Bit(error.what()));
    }
}

// The row must already exist in the table. The table owns the items and deletes the ones they
// replace.
void TfrmProducts::ShowRow(int row, const TProduct &product)
{
    const ProductTexts texts = ProductRowTexts(product);
    for (int column = 0; column < ColumnCount; ++column) {
        auto *item = new QTableWidgetItem(texts[static_cast<std::size_t>(column)]);
        item->setTextAlignment(
            Columns[static_cast<std::size_t>(column)].centred ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
        lvProducts->setItem(row, column, item);
    }
}

// Reads the file again and rebuilds the rows. The model loads first, so if that throws, the rows
// on screen stay as they were. The selection is lost; a caller that needs one calls SelectModel
// afterwards.
void TfrmProducts::LoadProducts()
{
    products.Load(catalogue);
    lvProducts->clearSelection();
    lvProducts->setRowCount(0);
    // All rows at once: inserting them one by one makes the view relayout for each.
    lvProducts->setRowCount(products.Count());
    for (int row = 0; row < lvProducts->rowCount(); ++row)
        ShowRow(row, products.At(row));
    lvProducts->clearSelection();
}

void TfrmProducts::SelectModel(const QString &model)
{
    QItemSelectionModel *selection = lvProducts->selectionModel();
    const int row = products.IndexOf(model);
    // One selected row at a time; the focus row and the scroll position stay.
    if (row < 0)
        selection->clearSelection();
    else
        selection->select(
            lvProducts->model()->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// selectedRows counts a row only when all its columns are selected, which whole-row selection
// provides. In single selection the first one is also the only one.
int TfrmProducts::SelectedRow() const
{
    const QModelIndexList rows = lvProducts->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// A cell without an item, or a row outside the table, reads as an empty text.
QString TfrmProducts::RowText(int row, int column) const
{
    const QTableWidgetItem *item = lvProducts->item(row, column);
    return item ? item->text() : QString();
}

const TProduct &TfrmProducts::RowProduct(int row) const { return products.At(row); }

// Takes the row's values but keeps the Model in current, so the caller must first make sure that
// both mean the same product: SelectProduct sets the Model from the row, btnEditClick compares
// them.
void TfrmProducts::ApplyProductRow(int row)
{
    // The values as read from the file: the cells' 15-digit texts need not read back (a value
    // near the largest double rounds up past it).
    const QString model = current.Model;
    current = RowProduct(row);
    current.Model = model;
}

// Select needs only a selected row. The other three appear just in full-feature mode, where New is
// enabled without a row while Edit and Remove need one.
void TfrmProducts::UpdateButtons()
{
    const bool selected = SelectedRow() >= 0;
    btnSelect->setVisible(true);
    btnSelect->setEnabled(selected);
    btnEdit->setVisible(fullFeature);
    btnEdit->setEnabled(selected && fullFeature);
    btnNew->setVisible(fullFeature);
    btnNew->setEnabled(fullFeature);
    btnDelete->setVisible(fullFeature);
    btnDelete->setEnabled(selected && fullFeature);
}

// current is replaced before the save, so it holds the new choice even when the save fails. An
// exception other than FileWriteError skips both calls of accept and leaves the list open.
void TfrmProducts::SelectProduct()
{
    const int row = SelectedRow();
    if (row < 0) {
        Messages::Show(this, SelectFirstText);
        return;
    }
    current.Model = RowText(row, ColModel);
    ApplyProductRow(row);
    try {
        if (SaveChoice)
            SaveChoice(current);
    } catch (const FileWriteError &) {
        // The choice stands for this run: the main window is filled from the product, and the
        // refused save is reported after that, not instead of it.
        accept();
        // Goes on to Guarded, which reports it; FormClose has been emitted by then.
        throw;
    }
    accept();
}

void TfrmProducts::btnSelectClick()
{
    Guarded([this] { SelectProduct(); });
}

void TfrmProducts::btnNewClick()
{
    Guarded([this] {
        // The callbacks are tested first, so that the user is not asked for a password when
        // nothing could follow.
        if (!AskPassword || !NewProduct || !AskPassword())
            return;
        NewProduct();
    });
}

void TfrmProducts::btnEditClick()
{
    Guarded([this] {
        if (!AskPassword || !EditProduct || !AskPassword())
            return;
        if (SelectedRow() < 0)
            return;
        // The editor is modal, so this returns after it has closed. A save has by then reloaded
        // the list and selected the saved product, which is why the row is asked for again below.
        EditProduct();
        // Only the current product's own row may refresh it: copying another product's values
        // under the current Model would calibrate with a mix of two products.
        const int row = SelectedRow();
        if (row >= 0 && RowText(row, ColModel) == current.Model)
            ApplyProductRow(row);
    });
}

void TfrmProducts::btnDeleteClick()
{
    Guarded([this] {
        if (!AskPassword || !AskPassword())
            return;
        const int row = SelectedRow();
        if (row < 0)
            return;
        if (!Messages::AskYesNo(
                this, QStringLiteral("Warning"), QStringLiteral("Selected product will be removed, Continue?")))
            return;
        // Has to come before the erase, because Changed receives the removed product with all its
        // values.
        const TProduct removed = CatalogueStore::ReadProduct(catalogue, RowText(row, ColModel));
        CatalogueStore::EraseProduct(catalogue, removed.Model);
        if (Changed)
            Changed(removed, std::nullopt);
        // The row leaves the table and the model together. After row 2 is removed, the former row
        // 3 is row 2 in both; without the second step RowProduct would return the removed product
        // for it.
        lvProducts->removeRow(row);
        products.Erase(row);
        lvProducts->clearSelection();
    });
}

void TfrmProducts::lvProductsClick() { UpdateButtons(); }

void TfrmProducts::lvProductsDblClick()
{
    // The button's state stands in for a test of the selection, as the release of the first click
    // has already updated it.
    if (btnSelect->isEnabled())
        btnSelectClick();
}

void TfrmProducts::FormShow()
{
    // The selection is set first because UpdateButtons reads it. If the current Model is not in
    // the list, nothing is selected and Select starts disabled.
    SelectModel(current.Model);
    lvProducts->setFocus();
    UpdateButtons();
}

void TfrmProducts::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A window restored from minimised must keep the user's selection instead of jumping back to
    // the current product.
    if (!event->spontaneous())
        FormShow();
}

// Accepting, rejecting and closing the window all end here, so FormClose follows each of them. It
// comes after the base call, when the dialog is already hidden and its result is set.
void TfrmProducts::done(int result)
{
    QDialog::done(result);
    Q_EMIT FormClose();
}

bool TfrmProducts::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lvProducts->viewport()) {
        // The view selects on the press, so at the release the buttons can be set from the new
        // selection.
        if (event->type() == QEvent::MouseButtonRelease)
            lvProductsClick();
        else if (event->type() == QEvent::MouseButtonDblClick)
            lvProductsDblClick();
    }
    // The filter only watches: the event goes on to the table, which still handles the click
    // itself.
    return QDialog::eventFilter(watched, event);
}
