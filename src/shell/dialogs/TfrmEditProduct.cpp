/*
 * Fills a form from the selected list row or from defaults, then turns its texts back into a
 * product and writes that to the catalogue. SetMode, and SetProducts for an edit, have to run
 * before the dialog is shown, because the show event chooses and fills the contents from them. OK
 * reads the fields in a fixed order, stops at the first bad one and writes only when all have been
 * read. After the write come Changed, Saved and the close, in that order.
 */
#include "TfrmEditProduct.h"

#include "AppError.h"
#include "CatalogueStore.h"
#include "Messages.h"
#include "NumberText.h"
#include "ProductColumns.h"
#include "ProductList.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QShowEvent>

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <utility>

namespace {

QFont WindowFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(12);
    return font;
}

// Blanks and control characters (code 32 or less) at either end.
QString TrimControls(const QString &text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    // The second loop stops at first, so a text of three blanks ends with both at 3 and gives an
    // empty result. Blanks between other characters stay.
    while (first < last && text.at(first).unicode() <= 32)
        ++first;
    while (last > first && text.at(last - 1).unicode() <= 32)
        --last;
    return text.mid(first, last - first);
}

// New-mode defaults, written with a point and shown with the regional separator so that they
// read back as numbers under any regional setting.
QString DefaultText(const char *text)
{
    QString result = QString::fromLatin1(text);
    result.replace(QLatin1Char('.'), NumberText::DecimalSeparator());
    return result;
}

} // namespace

TfrmEditProduct::TfrmEditProduct(ProfileFile &catalogueFile, QWidget *parent)
    : QDialog(parent), catalogue(catalogueFile)
{
    setObjectName(QStringLiteral("frmEditProduct"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setFont(WindowFont());
    setFixedSize(517, 254);
    // btnOKClick calls this without a test, so whoever replaces it must not leave it empty.
    ReportError = [this](const QString &text) { Messages::Show(this, text); };

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 0, 517, 209);

    leModel = AddEdit("leModel", "Board Type", 8, 24, 153);
    leName = AddEdit("leName", "Description", 168, 24, 313);
    leOutputHigh = AddEdit("leOutputHigh", "Desired loaded output", 168, 72, 153);
    cbbPolarity = AddCombo("cbbPolarity", "Input Polarity", 408, 102, 408, 120, 97);
    leExcitedVoltage = AddEdit("leExcitedVoltage", "Excitation (V)", 328, 120, 73);
    leInputSpan = AddEdit("leInputSpan", "Sendor loaded input (mV/V)", 168, 120, 153);
    lePlusFactor = AddEdit("lePlusFactor", "+", 152, 168, 121);
    leInputZero = AddEdit("leInputZero", "Sendor no load input (mV/V)", 8, 120, 153);
    leOutputLow = AddEdit("leOutputLow", "Desired no load output", 8, 72, 153);
    leTimesFactor = AddEdit("leTimesFactor", "*", 8, 168, 129);
    cbbMeasureUnit = AddCombo("cbbMeasureUnit", "Unit", 328, 54, 328, 72, 73);
    cbbDout = AddCombo("cbbDout", "DOUT", 280, 153, 280, 168, 153);
    cbbPolarity->addItems({QString::fromLatin1(PolarityNames[0]), QString::fromLatin1(PolarityNames[1])});
    cbbMeasureUnit->addItems({QStringLiteral("V"), QStringLiteral("mA")});

    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(344, 219, 75, 25);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(424, 219, 75, 25);
    // Neither button answers Enter.
    btnOK->setAutoDefault(false);
    btnCancel->setAutoDefault(false);

    // Tab follows this list and not the places on screen: from the description it goes to the
    // loaded output, then to the polarity. The two buttons come last.
    const std::array<QWidget *, 14> tabOrder{leModel, leName, leOutputHigh, cbbPolarity, leExcitedVoltage, leInputSpan,
        lePlusFactor, leInputZero, leOutputLow, leTimesFactor, cbbMeasureUnit, cbbDout, btnOK, btnCancel};
    for (std::size_t i = 1; i < tabOrder.size(); ++i)
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);

    connect(btnOK, &QPushButton::clicked, this, &TfrmEditProduct::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmEditProduct::btnCancelClick);
}

// Panel1 must exist before the first call, as it becomes the parent and owner of both widgets. The
// caption sits 18 pixels above the edit, so an edit at 24 has its label at 6.
QLineEdit *TfrmEditProduct::AddEdit(const char *name, const char *label, int left, int top, int width)
{
    auto *edit = new QLineEdit(Panel1);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(left, top, width, 20);
    auto *caption = new QLabel(QString::fromUtf8(label), Panel1);
    caption->setObjectName(QString::fromLatin1(name) + QStringLiteral("Label"));
    caption->move(left, top - 18);
    caption->setBuddy(edit);
    return edit;
}

// The caption's place is passed separately because its distance varies: 18 pixels above the
// polarity and unit boxes, 15 above DOUT.
QComboBox *TfrmEditProduct::AddCombo(
    const char *name, const char *label, int labelLeft, int labelTop, int left, int top, int width)
{
    auto *combo = new QComboBox(Panel1);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setEditable(false);
    combo->setGeometry(left, top, width, 20);
    auto *caption = new QLabel(QString::fromUtf8(label), Panel1);
    caption->setObjectName(QString::fromLatin1(name) + QStringLiteral("Label"));
    caption->move(labelLeft, labelTop);
    caption->setBuddy(combo);
    return combo;
}

// Keeps the pointer and not a copy, so the list model must outlive its use here. The row is asked
// for at each show in edit mode.
void TfrmEditProduct::SetProducts(const ProductList *productList, std::function<int()> selected)
{
    products = productList;
    selectedRow = std::move(selected);
}

// Takes effect when FormShow next runs; a form already on screen keeps its contents. A value other
// than EditMode counts as new.
void TfrmEditProduct::SetMode(std::uint8_t mode) { EditorMode = mode; }

void TfrmEditProduct::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored. Filling the form again then would discard what the user has typed.
    if (!event->spontaneous())
        FormShow();
}

void TfrmEditProduct::keyPressEvent(QKeyEvent *event)
{
    // No cancel button: Escape does not close the editor.
    if (event->key() == Qt::Key_Escape) {
        // QDialog's own handler would reject the dialog on this key, so the event ends here.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmEditProduct::FormShow()
{
    // The dialog is reused, so without clearing, the box would gain two entries at each show. This
    // has to come before either fill, since both choose an entry by index.
    cbbDout->clear();
    for (const char *name : DoutNames)
        cbbDout->addItem(QString::fromLatin1(name));
    if (EditorMode == EditMode)
        ShowRow();
    else
        ShowDefaults();
}

void TfrmEditProduct::ShowRow()
{
    // A missing list or a missing callback is treated like a list without a selection.
    const int row = products && selectedRow ? selectedRow() : -1;
    // No selected row shows blanks.
    const ProductTexts texts = row >= 0 ? ProductRowTexts(products->At(row)) : ProductTexts{};
    setWindowTitle(QStringLiteral("修改"));
    leModel->setText(texts[ColModel]);
    leName->setFocus();
    // The Model is the key the catalogue is read by. If it could be changed here, the save would
    // go to another product instead of the one being edited.
    leModel->setReadOnly(true);
    QPalette palette = leModel->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    leModel->setPalette(palette);
    leName->setText(texts[ColName]);
    // Only one text is tested and anything else takes the other entry, so neither this box nor
    // DOUT is left without a choice.
    cbbPolarity->setCurrentIndex(texts[ColPolarity] == QLatin1String(PolarityNames[0]) ? 0 : 1);
    cbbDout->setCurrentIndex(texts[ColDout] == QLatin1String(DoutNames[1]) ? 1 : 0);
    // A unit that is not among the entries gives -1 from findText, and the box then shows no
    // choice.
    cbbMeasureUnit->setCurrentIndex(cbbMeasureUnit->findText(texts[ColUnit], Qt::MatchExactly));
    leOutputLow->setText(texts[ColOutputLow]);
    leOutputHigh->setText(texts[ColOutputHigh]);
    leInputZero->setText(texts[ColInputZero]);
    leInputSpan->setText(texts[ColInputSpan]);
    leExcitedVoltage->setText(texts[ColExcitedVoltage]);
    leTimesFactor->setText(texts[ColTimesFactor]);
    lePlusFactor->setText(texts[ColPlusFactor]);
}

void TfrmEditProduct::ShowDefaults()
{
    setWindowTitle(QStringLiteral("新增"));
    leModel->clear();
    leModel->setReadOnly(false);
    // An empty palette removes the grey background that ShowRow may have set, since the same
    // dialog serves both modes.
    leModel->setPalette(QPalette());
    leModel->setFocus();
    leName->clear();
    leOutputHigh->setText(DefaultText("5.000"));
    cbbMeasureUnit->setCurrentIndex(cbbMeasureUnit->findText(QStringLiteral("V")));
    cbbPolarity->setCurrentIndex(0);
    cbbDout->setCurrentIndex(1);
    leExcitedVoltage->setText(DefaultText("5.000"));
    leInputSpan->setText(DefaultText("2.000"));
    lePlusFactor->setText(DefaultText("0.000"));
    leInputZero->setText(DefaultText("0.000"));
    leOutputLow->setText(DefaultText("0.000"));
    leTimesFactor->setText(DefaultText("1.000"));
}

// An early return leaves the dialog open, the faulty field focused and the catalogue untouched.
// Values read up to then stay in product, but nothing passes them on, and the next save starts
// again from the first field.
void TfrmEditProduct::Save()
{
    product.Model = TrimControls(leModel->text());
    product.Name = TrimControls(leName->text());
    product.MeasureUnit = cbbMeasureUnit->currentText();
    // An empty section name would hide itself and every later product from the list.
    if (product.Model.isEmpty()) {
        Messages::Show(this, QStringLiteral("Board Type must not be empty!"));
        leModel->setFocus();
        return;
    }

    // The target field is changed only when the text is a number.
    const auto read = [this](QLineEdit *edit, double &field) {
        const std::optional<double> value = NumberText::ParseNumber(edit->text());
        if (!value) {
            Messages::Show(this, QStringLiteral("Invalid input!"));
            edit->setFocus();
            return false;
        }
        field = *value;
        return true;
    };
    // The chain ends at the first field that fails, so the user gets one message at a time. The
    // order decides which: with a bad excitation and a bad no load output, the excitation is
    // reported.
    if (!read(leInputZero, product.InputZero) || !read(leInputSpan, product.InputSpan) ||
        !read(leExcitedVoltage, product.ExcitedVoltage) || !read(leOutputLow, product.OutputLow) ||
        !read(leOutputHigh, product.OutputHigh))
        return;
    // An empty choice has index -1, which the cast alone would turn into 255.
    product.InputPolarity = static_cast<std::uint8_t>(std::max(0, cbbPolarity->currentIndex()));
    product.DoutMode = static_cast<std::uint8_t>(std::max(0, cbbDout->currentIndex()));
    if (!read(leTimesFactor, product.TimesFactor) || !read(lePlusFactor, product.PlusFactor))
        return;

    // The old state has to be read before the write replaces it. The catalogue decides, not the
    // mode: a Model typed in new mode that is already listed counts as a change and not as an
    // addition.
    const std::optional<TProduct> before = CatalogueStore::ListProducts(catalogue).contains(product.Model)
        ? std::optional(CatalogueStore::ReadProduct(catalogue, product.Model))
        : std::nullopt;
    CatalogueStore::WriteProduct(catalogue, product);
    // The product is read back so that the listener gets it as the catalogue returns it.
    if (Changed)
        Changed(before, CatalogueStore::ReadProduct(catalogue, product.Model));
    if (Saved)
        Saved(product.Model);
    // An exception from the write or from a callback skips this, so the dialog stays open with its
    // input.
    accept();
}

void TfrmEditProduct::btnOKClick()
{
    // Qt does not support exceptions that leave a slot, so they end here as messages.
    try {
        Save();
    } catch (const AppError &error) {
        ReportError(error.Message());
    } catch (const std::exception &error) {
        ReportError(QString::fromLocal8Bit(error.what()));
    }
}

void TfrmEditProduct::btnCancelClick() { reject(); }
