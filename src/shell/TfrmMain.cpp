/*
 * Builds the calibration window and passes the operator's actions to the Workflow object, which is
 * asked for the port, the settings, the chosen product and the state of the steps. The click
 * handlers read the controls and call the workflow inside Guarded; answers come back as return
 * values, through its signals and through the teller, and end in messages, enabled buttons or a
 * moved focus. Construction makes the controls first, then the connections, then the dialogs. The
 * saved port and model are read later, when the window is first shown.
 */
#include "TfrmMain.h"

#include "ConnectProductDialogs.h"
#include "ErrorReporter.h"
#include "LabeledEdit.h"
#include "LocalSettings.h"
#include "Logo.h"
#include "Messages.h"
#include "NumberText.h"
#include "PortList.h"
#include "Product.h"
#include "Settings.h"
#include "TfrmEditProduct.h"
#include "TfrmPassword.h"
#include "TfrmProducts.h"
#include "TfrmWriteOTP.h"
#include "WebAddress.h"
#include "Workflow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QAbstractItemView>
#include <QScreen>

#include <algorithm>

namespace {
const QString OpenCaption = QStringLiteral("&Open");
const QString CloseCaption = QStringLiteral("&Close");

QFont ArialFont(int pixels, const QString &family = QStringLiteral("Arial"))
{
    // Where no "Arial Black" is installed, the heaviest Arial-compatible face stands in.
    QFont::insertSubstitution(QStringLiteral("Arial Black"), QStringLiteral("Liberation Sans"));
    QFont font(family);
    font.setPixelSize(pixels);
    if (family == QLatin1String("Arial Black"))
        font.setWeight(QFont::Black);
    return font;
}

QLabel *MakeLabel(QWidget *parent, const char *name, const QString &text, int x, int y, const QFont &font)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    // The font has to be set by now, because adjustSize measures the text in the current font.
    label->adjustSize();
    label->move(x, y);
    return label;
}

QPushButton *MakeButton(
    QWidget *parent, const char *name, const QString &text, const QRect &geometry, const QFont &font)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setFont(font);
    button->setGeometry(geometry);
    button->setAutoDefault(false);
    return button;
}

LabeledEdit *MakeEdit(QWidget *parent, const char *name, const QString &label, const QString &text, int x, int y,
    int width, const QFont &font)
{
    auto *edit = new LabeledEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setFont(font);
    edit->setGeometry(x, y, width, 32);
    edit->setText(text);
    // Comes after the font and the geometry, because placing the caption reads both from the edit.
    // A hidden widget gets its move event no sooner than when it is shown, so the caption cannot
    // rely on moveEvent here.
    edit->SetLabelText(label);
    edit->EditLabel()->setObjectName(QLatin1String(name) + QStringLiteral("Label"));
    return edit;
}
// The edits' texts as typed, under the names the history keeps them by.
TypedTexts TextsOf(std::initializer_list<std::pair<const char *, const LabeledEdit *>> edits)
{
    // The texts are kept unparsed and in the order given, so an entry that is no number is
    // recorded as well.
    TypedTexts texts;
    for (const auto &[name, edit] : edits)
        texts.append({QLatin1String(name), edit->text()});
    return texts;
}

} // namespace

template <class F> void TfrmMain::Guarded(F &&f) { ErrorReporter::Guarded(this, std::forward<F>(f)); }

// An empty lister means the system's serial ports. The workflow is made in the initialiser list
// because the connections and the dialogs below use it at once.
TfrmMain::TfrmMain(const QString &settingsFolder, PortLister lister, QWidget *parent)
    : QWidget(parent,
          Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
              Qt::MSWindowsFixedSizeDialogHint),
      flow(std::make_unique<Workflow>(settingsFolder)),
      portLister(lister ? std::move(lister) : PortLister(&ListSerialPorts))
{
    setObjectName(QStringLiteral("frmMain"));
    setAttribute(Qt::WA_QuitOnClose);
    CreateControls();

    connect(flow.get(), &Workflow::PortLost, this,
        [this](const QString &message) { Guarded([&] { Messages::Show(this, message); }); });
    connect(flow.get(), &Workflow::RecordsFailed, this,
        [this](const QString &message) { Guarded([&] { Messages::Show(this, message); }); });
    connect(flow.get(), &Workflow::StepsChanged, this, &TfrmMain::ShowSteps);
    flow->SetTeller([this](const StepResult &result) { ShowResult(result); });
    // The hourglass while a step talks to the board, gone before its message.
    connect(flow.get(), &Workflow::BusyChanged, this, [](bool busy) {
        // Override cursors form a stack: each busy true pushes one and each false pops one. The
        // two must come in pairs, or the hourglass stays or a cursor set elsewhere is removed.
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    });

    CreateDialogs();
    // StepsChanged tells of later changes only, so the state at the start has to be fetched once
    // here.
    ShowSteps();
}

TfrmMain::~TfrmMain()
{
    // Closing takes the focus from an edit, which would end its edit after this window's own
    // parts are gone.
    for (LabeledEdit *edit : {leDesireOutLow, leDesireOutHigh})
        disconnect(edit, nullptr, this, nullptr);
}

// Places everything in fixed pixels relative to its parent, so moving a panel moves what is on it.
// The signals are connected at the end, when the starting texts are already in; otherwise the 0
// and 5 of the desired outputs would be saved as if typed.
void TfrmMain::CreateControls()
{
    setWindowTitle(QLatin1String(Settings::DesignTitle));
    setFont(ArialFont(BaseFontPixels));
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    setFixedSize(ClientWidth, ClientHeight);

    const QFont work = ArialFont(WorkFontPixels);
    const QFont step = ArialFont(StepFontPixels);

    pnlTop = new QWidget(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    pnlTop->setGeometry(0, 0, ClientWidth, TopBarHeight);
    lblPort = MakeLabel(pnlTop, "lblPort", QStringLiteral("COM Port"), 17, 13, work);
    cbxPort = new QComboBox(pnlTop);
    cbxPort->setObjectName(QStringLiteral("cbxPort"));
    cbxPort->setFont(work);
    cbxPort->setEditable(false);
    // The height comes from the size hint, which depends on the font, so the font is set first.
    cbxPort->setGeometry(129, 9, 128, cbxPort->sizeHint().height());
    btnOpen = MakeButton(pnlTop, "btnOpen", OpenCaption, QRect(261, 7, 97, 32), work);
    imgLogo = new QLabel(pnlTop);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setPixmap(Logo::Draw());
    imgLogo->setGeometry(ClientWidth - Logo::Width, (TopBarHeight - Logo::Height) / 2, Logo::Width, Logo::Height);

    pnlWork = new QFrame(this);
    pnlWork->setObjectName(QStringLiteral("pnlWork"));
    pnlWork->setFrameStyle(QFrame::Panel | QFrame::Raised);
    pnlWork->setLineWidth(2);
    pnlWork->setGeometry(0, TopBarHeight, ClientWidth, ClientHeight - TopBarHeight - StatusBarHeight);

    lblBoardType = MakeLabel(pnlWork, "lblBoardType", QStringLiteral("Board Type"), 14, 13, work);
    btnProduct = MakeButton(pnlWork, "btnProduct", QString(), QRect(136, 7, 433, 32), work);
    lblDescription = MakeLabel(pnlWork, "lblDescription", QStringLiteral("Description"), 14, 45, work);
    pnlProductName = new QFrame(pnlWork);
    pnlProductName->setObjectName(QStringLiteral("pnlProductName"));
    pnlProductName->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnlProductName->setLineWidth(1);
    pnlProductName->setGeometry(136, 48, 436, 57);
    lblProductName = new QLabel(pnlProductName);
    lblProductName->setObjectName(QStringLiteral("lblProductName"));
    lblProductName->setTextFormat(Qt::PlainText);
    lblProductName->setFont(work);
    lblProductName->setWordWrap(true);
    lblProductName->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The frame's geometry must be set before this: its 1-pixel border leaves 434 by 55 of the 436
    // by 57 for the text.
    lblProductName->setGeometry(pnlProductName->contentsRect());

    lblStep1 = MakeLabel(pnlWork, "lblStep1", QStringLiteral("1."), 17, 117, step);
    btnChipCheck =
        MakeButton(pnlWork, "btnChipCheck", QStringLiteral("&Validate Board"), QRect(59, 117, 510, 32), work);

    GroupBox1 = new QGroupBox(QStringLiteral("2."), pnlWork);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setFont(step);
    GroupBox1->setGeometry(8, 152, 577, 169);
    // The rows leave room for the captions. The upper edits end at 60 + 32 = 92 and the lower ones
    // start at 127, which less the spacing of 3 leaves 32 pixels for a caption.
    leInputZero =
        MakeEdit(GroupBox1, "leInputZero", QStringLiteral("Sensor no load input (mV/V)"), QString(), 16, 60, 281, work);
    leInputSpan =
        MakeEdit(GroupBox1, "leInputSpan", QStringLiteral("Sensor loaded input (mV/V)"), QString(), 306, 60, 263, work);
    leInputSpan->setToolTip(QStringLiteral("标定时实际加载后传感器输出的灵敏度。请跟据加载百分率推算后填入。"));
    leDesireOutLow = MakeEdit(GroupBox1, "leDesireOutLow", QStringLiteral("Desired no load output(mA)"),
        QStringLiteral("0"), 16, 127, 281, work);
    leDesireOutHigh = MakeEdit(GroupBox1, "leDesireOutHigh", QStringLiteral("Desired loaded output(mA)"),
        QStringLiteral("5"), 306, 127, 263, work);

    lblStep3 = MakeLabel(pnlWork, "lblStep3", QStringLiteral("3."), 17, 335, step);
    btnInit = MakeButton(pnlWork, "btnInit", QStringLiteral("&Initialize"), QRect(59, 333, 510, 32), work);

    GroupBox2 = new QGroupBox(QStringLiteral("4."), pnlWork);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setFont(step);
    GroupBox2->setGeometry(8, 368, 577, 105);
    leMeasuredOutLow = MakeEdit(
        GroupBox2, "leMeasuredOutLow", QStringLiteral("Measured no load output(mA）"), QString(), 16, 62, 281, work);
    leMeasuredOutHigh = MakeEdit(
        GroupBox2, "leMeasuredOutHigh", QStringLiteral("Measured loaded output"), QString(), 306, 62, 263, work);

    ckxReverseInput = new QCheckBox(QStringLiteral("Reverse Polarity"), pnlWork);
    ckxReverseInput->setObjectName(QStringLiteral("ckxReverseInput"));
    ckxReverseInput->setFont(work);
    ckxReverseInput->setGeometry(74, 369, 191, 32);
    ckxReverseInput->setVisible(false); // carries the product's polarity, never shown

    lblStep5 = MakeLabel(pnlWork, "lblStep5", QStringLiteral("5."), 17, 482, step);
    btnCorrect = MakeButton(pnlWork, "btnCorrect", QStringLiteral("&Calibrate"), QRect(59, 480, 510, 32), work);
    lblStep6 = MakeLabel(pnlWork, "lblStep6", QStringLiteral("6."), 17, 522, step);
    btnWriteOTP = MakeButton(pnlWork, "btnWriteOTP", QStringLiteral("!!! &Program !!!"), QRect(59, 520, 510, 32),
        ArialFont(WorkFontPixels, QStringLiteral("Arial Black")));
    QPalette red = btnWriteOTP->palette();
    // Red while it can be pressed; a disabled button greys out like the others.
    red.setColor(QPalette::Active, QPalette::ButtonText, Qt::red);
    // Without this the text would lose its red whenever another window is the active one.
    red.setColor(QPalette::Inactive, QPalette::ButtonText, Qt::red);
    btnWriteOTP->setPalette(red);

    for (QPushButton *b : {btnChipCheck, btnInit, btnCorrect, btnWriteOTP})
        b->setCursor(Qt::PointingHandCursor);

    stbMain = new QWidget(this);
    stbMain->setObjectName(QStringLiteral("stbMain"));
    stbMain->setGeometry(0, ClientHeight - StatusBarHeight, ClientWidth, StatusBarHeight);
    lblVersion = new QLabel(QStringLiteral("Version ") + QStringLiteral(TOVRIN_VERSION), stbMain);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    lblVersion->setContentsMargins(4, 0, 4, 0);
    lblVersion->adjustSize();
    lblVersion->setGeometry(0, 0, lblVersion->width(), StatusBarHeight);
    lblWebsite = new QLabel(QStringLiteral("QUENLAR  ") + QLatin1String(WebAddress), stbMain);
    lblWebsite->setObjectName(QStringLiteral("lblWebsite"));
    lblWebsite->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    lblWebsite->setAlignment(Qt::AlignCenter);
    lblWebsite->setGeometry(ClientWidth - 349, 0, 349, StatusBarHeight);

    connect(btnOpen, &QPushButton::clicked, this, [this] { btnOpenClick(); });
    // The signal activated comes from the operator's choice alone, so setCurrentIndex in FormShow
    // does not reach PickPort. The tooltip below uses currentTextChanged, which also follows
    // changes made by the program, and so shows the full name of a port too long for the box.
    connect(cbxPort, &QComboBox::activated, this, [this] { cbxPortChange(); });
    connect(cbxPort, &QComboBox::currentTextChanged, cbxPort, &QWidget::setToolTip);
    connect(btnProduct, &QPushButton::clicked, this, [this] { btnProductClick(); });
    connect(btnChipCheck, &QPushButton::clicked, this, [this] { btnChipCheckClick(); });
    connect(btnInit, &QPushButton::clicked, this, [this] { btnInitClick(); });
    connect(btnCorrect, &QPushButton::clicked, this, [this] { btnCorrectClick(); });
    connect(btnWriteOTP, &QPushButton::clicked, this, [this] { btnWriteOTPClick(); });
    connect(leDesireOutLow, &QLineEdit::textChanged, this, [this] { leDesireOutLowChange(); });
    connect(leDesireOutHigh, &QLineEdit::textChanged, this, [this] { leDesireOutHighChange(); });
    // editingFinished comes with Enter or when the focus leaves, which is the moment a refusal
    // kept during typing is told.
    for (const LabeledEdit *edit : {leDesireOutLow, leDesireOutHigh})
        connect(edit, &QLineEdit::editingFinished, this, [this, edit] { ReportUnsavedEdit(edit); });
}

// Connects the dialogs to the workflow through callbacks, so that they need not know it
// themselves. As children of this window they are deleted by the QWidget base, after the flow
// member is gone; their destructors must therefore not call back into it.
void TfrmMain::CreateDialogs()
{
    frmWriteOTP = new TfrmWriteOTP(
        flow->Board(), [this] { return flow->Program(); }, this);
    frmWriteOTP->setObjectName(QStringLiteral("frmWriteOTP"));

    // The list's edit mode follows the run mode; the start-up sequence reads it again for the title.
    const bool fullFeature = Settings::IsFullFeature(Settings::ReadInteger(flow->SettingsFile(), Settings::RunMode));
    frmProducts = new TfrmProducts(flow->CatalogueFile(), fullFeature, this);
    frmProducts->setObjectName(QStringLiteral("frmProducts"));
    // The other two ChooseProduct calls in this window pass ThisRun; this one does not, so this is
    // where a choice is saved for later runs.
    frmProducts->SaveChoice = [this](const TProduct &product) { flow->ChooseProduct(product); };
    frmProducts->ReportError = [this](const QString &text) { ErrorReporter::Report(this, text); };
    connect(frmProducts, &TfrmProducts::FormClose, this, [this] { Guarded([this] { ShowCurrentProduct(); }); });

    frmEditProduct = new TfrmEditProduct(flow->CatalogueFile(), this);
    frmEditProduct->setObjectName(QStringLiteral("frmEditProduct"));
    // Taken from frmProducts, so the assignment above has to come first.
    frmEditProduct->ReportError = frmProducts->ReportError;

    // The hash is looked up at every check, so a password set meanwhile counts at once.
    frmPassword =
        new TfrmPassword([this] { return LocalSettings::AdminPasswordHash(flow->LocalSettingsFile()); }, this);
    frmPassword->setObjectName(QStringLiteral("frmPassword"));
    ConnectProductDialogs(*frmProducts, *frmEditProduct, *frmPassword,
        [this](const std::optional<TProduct> &before, const std::optional<TProduct> &after) {
            return flow->RecordProductChange(before, after);
        });
}

// The first showing loads the settings before the window appears, so it comes up filled and
// centred. The flag is set before FormShow runs, so a nested call cannot start the sequence again,
// and hiding and showing the window later reloads nothing.
void TfrmMain::setVisible(bool visible)
{
    if (visible && !started) {
        started = true;
        // An error here ends the sequence; the window is shown all the same.
        Guarded([this] { FormShow(); });
        if (const QScreen *screen = this->screen())
            move(screen->availableGeometry().center() - rect().center());
    }
    QWidget::setVisible(visible);
}

// Fills the window in an order that matters: the port list, the saved model, the title, and then
// the catalogue with its selection. An error outside the inner Guarded ends the rest of the
// sequence, and what was filled by then stays.
void TfrmMain::FormShow()
{
    // The saved port is read first so that the lister can offer it when it is a device path.
    const QString savedPort = flow->LoadPort();
    cbxPort->clear();
    cbxPort->addItems(portLister(savedPort));
    // Device paths (a simulator's link, /dev/serial/by-id names) are longer than the list is wide.
    int widest = 0;
    for (int i = 0; i < cbxPort->count(); ++i)
        widest = std::max(widest, cbxPort->fontMetrics().horizontalAdvance(cbxPort->itemText(i)));
    // Widens the drop-down list alone; the closed box keeps its 128 pixels. A longest entry of 300
    // pixels with characters 7 wide on average gives 314.
    cbxPort->view()->setMinimumWidth(widest + 2 * cbxPort->fontMetrics().averageCharWidth());

    // The first match wins and case is ignored, so a saved com3 selects COM3. With an empty list
    // the index stays -1, which Qt takes as no selection.
    int index = -1;
    for (int i = 0; i < cbxPort->count() && index < 0; ++i)
        if (cbxPort->itemText(i).compare(savedPort, Qt::CaseInsensitive) == 0)
            index = i;
    // A selection made here is the program's, not the operator's: Port stays as it was.
    if (index < 0 && cbxPort->count() > 0)
        index = 0;
    cbxPort->setCurrentIndex(index);

    // Before the catalogue is loaded just the model name is known, and the other fields keep their
    // defaults. ThisRun is enough, since the name has only now been read from the settings.
    TProduct onlyModel;
    onlyModel.Model = flow->SavedModel();
    flow->ChooseProduct(onlyModel, Workflow::Remember::ThisRun);
    frmProducts->SetCurrent(onlyModel);

    setWindowTitle(Settings::TitleForRunMode(flow->LoadRunMode(), windowTitle()));

    btnProduct->setText(onlyModel.Model);
    lblProductName->setText(onlyModel.Name);

    // SelectModel searches the loaded list and SelectProduct takes the row it selected, so these
    // three calls keep this order.
    frmProducts->LoadProducts();
    frmProducts->SelectModel(onlyModel.Model);
    // A settings folder that cannot be written: the refused write of Model is reported once and
    // start-up goes on, so that the window is filled and HasMCU counts.
    Guarded([this] { frmProducts->SelectProduct(); });

    // Hiding is separate from the enabling in ShowSteps: the button can be pressed only when
    // HasMCU is false and the steps allow it.
    btnWriteOTP->setVisible(!flow->LoadHasMcu());
}

// Refills the captions and edits from the product the list holds, replacing whatever was typed
// before. The measured outputs get new captions only; their texts stay.
void TfrmMain::ShowCurrentProduct()
{
    // The list's Select has saved the choice already.
    flow->ChooseProduct(frmProducts->Current(), Workflow::Remember::ThisRun);
    const TProduct &p = flow->Product();
    btnProduct->setText(p.Model);
    lblProductName->setText(p.Name);
    leDesireOutLow->SetLabelText(QStringLiteral("Desired no load output(") + p.MeasureUnit + QLatin1Char(')'));
    // A changed text fires textChanged, so filling in a desired output also runs WriteDesireOut.
    // That is why the refusals have to be cleared at the end and not at the start.
    leDesireOutLow->setText(NumberText::FormatNumber(p.OutputLow));
    leDesireOutHigh->SetLabelText(QStringLiteral("Desired loaded output(") + p.MeasureUnit + QLatin1Char(')'));
    leDesireOutHigh->setText(NumberText::FormatNumber(p.OutputHigh));
    leInputZero->setText(NumberText::FormatNumber(p.InputZero));
    leInputSpan->setText(NumberText::FormatNumber(p.InputSpan));
    leMeasuredOutLow->SetLabelText(QStringLiteral("Measured no load output(") + p.MeasureUnit + QLatin1Char(')'));
    leMeasuredOutHigh->SetLabelText(QStringLiteral("Measured loaded output(") + p.MeasureUnit + QLatin1Char(')'));
    // Any polarity other than 1 unticks the hidden box, and btnInitClick and btnCorrectClick read
    // the polarity back from it.
    ckxReverseInput->setChecked(p.InputPolarity == 1);
    // Filled by the program, not typed: the product's own write of Model has told of a refusal.
    unsavedEdits.clear();
}

void TfrmMain::WriteDesireOut(const LabeledEdit *edit, bool high)
{
    // A box at every keystroke would take the focus and swallow the typing: a refused write is
    // kept and reported once, when the edit ends.
    Guarded([&] {
        // There are three answers. An empty text drops a refusal kept from an earlier keystroke,
        // any other text is kept for ReportUnsavedEdit, and no value at all leaves what is kept as
        // it is.
        const std::optional<QString> refusal = flow->SaveDesiredOutput(high, edit->text());
        if (refusal && refusal->isEmpty())
            unsavedEdits.remove(edit);
        else if (refusal)
            unsavedEdits.insert(edit, *refusal);
    });
}

void TfrmMain::ReportUnsavedEdit(const LabeledEdit *edit)
{
    // Taking the message out before it is shown means it is told once: the box takes the focus,
    // and an editingFinished caused by that finds nothing left.
    const QString message = unsavedEdits.take(edit);
    if (!message.isEmpty())
        ErrorReporter::Report(this, message);
}

void TfrmMain::leDesireOutLowChange() { WriteDesireOut(leDesireOutLow, false); }

void TfrmMain::leDesireOutHighChange() { WriteDesireOut(leDesireOutHigh, true); }

// Brings the buttons in line with the workflow, at the start and at every StepsChanged. Code that
// enables one of them elsewhere would be overruled at the next change.
void TfrmMain::ShowSteps()
{
    const StepButtons &steps = flow->Steps();
    const StepFlags shown = steps.Shown();
    btnChipCheck->setEnabled(shown.chipCheck);
    btnInit->setEnabled(shown.init);
    btnCorrect->setEnabled(shown.correct);
    btnWriteOTP->setEnabled(shown.writeOtp);
    btnOpen->setText(flow->PortOpen() ? CloseCaption : OpenCaption);
    // The port and the product must not change under a running step. These three controls depend
    // on Busy alone, the step buttons above on what Shown allows.
    const bool idle = !steps.Busy();
    btnOpen->setEnabled(idle);
    cbxPort->setEnabled(idle);
    btnProduct->setEnabled(idle);
}

void TfrmMain::btnOpenClick()
{
    Guarded([this] {
        // The port's state decides between opening and closing, not the caption, which ShowSteps
        // sets for display.
        if (flow->PortOpen()) {
            flow->ClosePort();
            return;
        }
        // An empty answer means there is nothing to tell; any other text is the reason the port
        // was not opened.
        if (const QString refusal = flow->OpenPort(cbxPort->currentText()); !refusal.isEmpty())
            Messages::Show(this, refusal);
    });
}

void TfrmMain::cbxPortChange()
{
    Guarded([this] { flow->PickPort(cbxPort->currentText()); });
}

void TfrmMain::btnProductClick()
{
    Guarded([this] { frmProducts->exec(); });
}

void TfrmMain::btnChipCheckClick()
{
    // Nothing is returned here; the workflow hands a step's outcome to the teller, which calls
    // ShowResult.
    Guarded([this] { flow->Validate(); });
}

void TfrmMain::btnWriteOTPClick()
{
    Guarded([this] {
        // Asked before anything else, so a refused attempt neither takes over the typed pair nor
        // opens the dialog. The programming itself starts from the dialog, through the callback to
        // Program given to it in CreateDialogs.
        if (const std::optional<QString> refusal = flow->ProgramRefusal()) {
            Messages::Show(this, *refusal);
            return;
        }
        // Values typed after the last Calibrate are the measurement of the final correction.
        flow->TakeTypedPair(
            NumberText::ParseNumber(leMeasuredOutLow->text()), NumberText::ParseNumber(leMeasuredOutHigh->text()));
        frmWriteOTP->exec();
    });
}

void TfrmMain::FocusEdit(EditField field)
{
    // A new EditField value needs its own case below, or the pointer is still null when the focus
    // is set.
    LabeledEdit *edit = nullptr;
    switch (field) {
    case EditField::DesireOutHigh:
        edit = leDesireOutHigh;
        break;
    case EditField::DesireOutLow:
        edit = leDesireOutLow;
        break;
    case EditField::InputZero:
        edit = leInputZero;
        break;
    case EditField::InputSpan:
        edit = leInputSpan;
        break;
    case EditField::MeasuredOutHigh:
        edit = leMeasuredOutHigh;
        break;
    case EditField::MeasuredOutLow:
        edit = leMeasuredOutLow;
        break;
    }
    edit->setFocus(Qt::OtherFocusReason);
}

void TfrmMain::ShowResult(const StepResult &result)
{
    // The message comes first, because its box takes the focus; the edit to be corrected gets it
    // afterwards. A result may carry either, both or neither.
    if (!result.message.isEmpty())
        Messages::Show(this, result.message);
    if (result.focus)
        FocusEdit(*result.focus);
}

void TfrmMain::btnInitClick()
{
    // The texts as they are at the click, read by the number rule; a text that is not a number is
    // told by the step at its turn.
    Guarded([this] {
        const auto number = [](const LabeledEdit *edit) { return NumberText::ParseNumber(edit->text()); };
        // The numbers go in by position: desired high, desired low, input zero, input span.
        // Swapping two of them would still compile. The texts carry names instead and go along as
        // typed.
        flow->Initialize({number(leDesireOutHigh), number(leDesireOutLow), number(leInputZero), number(leInputSpan),
                             ckxReverseInput->isChecked()},
            TextsOf({{"DesireOutHigh", leDesireOutHigh}, {"DesireOutLow", leDesireOutLow}, {"InputZero", leInputZero},
                {"InputSpan", leInputSpan}}));
    });
}

void TfrmMain::btnCorrectClick()
{
    // The texts as they are at the click: typing during the read-back does not count.
    Guarded([this] {
        const auto number = [](const LabeledEdit *edit) { return NumberText::ParseNumber(edit->text()); };
        // The measured outputs take the places that zero and span have in Initialize, but with the
        // high value first, as for the desired pair.
        flow->Calibrate({number(leDesireOutHigh), number(leDesireOutLow), number(leMeasuredOutHigh),
                            number(leMeasuredOutLow), ckxReverseInput->isChecked()},
            TextsOf({{"DesireOutHigh", leDesireOutHigh}, {"DesireOutLow", leDesireOutLow},
                {"MeasuredOutHigh", leMeasuredOutHigh}, {"MeasuredOutLow", leMeasuredOutLow}}));
    });
}

void TfrmMain::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Numbers in the edits are read and written with a separator that NumberText holds, so it must
    // be loaded again when the region changes. Texts already in the edits are not rewritten.
    if (event->type() == QEvent::LocaleChange)
        NumberText::LoadDecimalSeparator();
}
