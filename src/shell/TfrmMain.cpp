#include "TfrmMain.h"

#include "AppPaths.h"
#include "Calibrate.h"
#include "Initialize.h"
#include "ErrorReporter.h"
#include "LabeledEdit.h"
#include "LocalSettings.h"
#include "Logo.h"
#include "Messages.h"
#include "NumberText.h"
#include "PortList.h"
#include "Product.h"
#include "ProgramBank.h"
#include "RegisterLink.h"
#include "ScanBoard.h"
#include "SerialTransport.h"
#include "Settings.h"
#include "TfrmEditProduct.h"
#include "TfrmPassword.h"
#include "TfrmProducts.h"
#include "TfrmWriteOTP.h"
#include "WebAddress.h"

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
    edit->SetLabelText(label);
    edit->EditLabel()->setObjectName(QLatin1String(name) + QStringLiteral("Label"));
    return edit;
}
} // namespace

// While a step talks to the board: the busy cursor, and nothing can start another access or
// change the port. Restores everything at its end, also when the step ends by an error.
class TfrmMain::BusyScope {
public:
    explicit BusyScope(TfrmMain &window) : window(window)
    {
        window.steps.BeginBusy();
        window.ShowSteps();
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~BusyScope()
    {
        QApplication::restoreOverrideCursor();
        window.steps.EndBusy();
        window.ShowSteps();
    }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    TfrmMain &window;
};

template <class F> void TfrmMain::Guarded(F &&f) { ErrorReporter::Guarded(this, std::forward<F>(f)); }

TfrmMain::TfrmMain(const QString &settingsFolder, PortLister lister, QWidget *parent)
    : QWidget(parent,
          Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
              Qt::MSWindowsFixedSizeDialogHint),
      settings(QDir(settingsFolder).filePath(QLatin1String(AppPaths::ConfigFileName))),
      catalogue(QDir(settingsFolder).filePath(QLatin1String(AppPaths::CatalogueFileName))),
      localSettings(QDir(settingsFolder).filePath(QLatin1String(AppPaths::LocalSettingsFileName))),
      portLister(lister ? std::move(lister) : PortLister(&ListSerialPorts))
{
    setObjectName(QStringLiteral("frmMain"));
    setAttribute(Qt::WA_QuitOnClose);
    CreateControls();

    Comm1 = new SerialTransport(this);
    Comm1->setObjectName(QStringLiteral("Comm1"));
    connect(Comm1, &Transport::PortLost, this, &TfrmMain::Comm1PortLost);
    // Replies are framed by HasMCU, known only at start-up; until then the four-byte framing.
    link = std::make_unique<RegisterLink>(false);
    link->SetTransport(Comm1);

    CreateDialogs();
    steps.Apply(StepEvent::ProgramStart);
    ShowSteps();
}

TfrmMain::~TfrmMain() = default;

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
    lblProductName->setGeometry(pnlProductName->contentsRect());

    lblStep1 = MakeLabel(pnlWork, "lblStep1", QStringLiteral("1."), 17, 117, step);
    btnChipCheck =
        MakeButton(pnlWork, "btnChipCheck", QStringLiteral("&Validate Board"), QRect(59, 117, 510, 32), work);

    GroupBox1 = new QGroupBox(QStringLiteral("2."), pnlWork);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setFont(step);
    GroupBox1->setGeometry(8, 152, 577, 169);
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
    connect(cbxPort, &QComboBox::activated, this, [this] { cbxPortChange(); });
    connect(cbxPort, &QComboBox::currentTextChanged, cbxPort, &QWidget::setToolTip);
    connect(btnProduct, &QPushButton::clicked, this, [this] { btnProductClick(); });
    connect(btnChipCheck, &QPushButton::clicked, this, [this] { btnChipCheckClick(); });
    connect(btnInit, &QPushButton::clicked, this, [this] { btnInitClick(); });
    connect(btnCorrect, &QPushButton::clicked, this, [this] { btnCorrectClick(); });
    connect(btnWriteOTP, &QPushButton::clicked, this, [this] { btnWriteOTPClick(); });
    connect(leDesireOutLow, &QLineEdit::textChanged, this, [this] { leDesireOutLowChange(); });
    connect(leDesireOutHigh, &QLineEdit::textChanged, this, [this] { leDesireOutHighChange(); });
    for (const LabeledEdit *edit : {leDesireOutLow, leDesireOutHigh})
        connect(edit, &QLineEdit::editingFinished, this, [this, edit] { ReportUnsavedEdit(edit); });
}

void TfrmMain::CreateDialogs()
{
    frmWriteOTP = new TfrmWriteOTP(
        boardInfo,
        [this]() -> ProgramOutcome {
            // The port may have gone while the confirmation was open.
            if (!Comm1->IsOpen())
                return {false, PortClosedMessage(), false};
            return ProgramBank(*link, image, boardInfo, bankChecksum);
        },
        this);
    frmWriteOTP->setObjectName(QStringLiteral("frmWriteOTP"));

    // The list's edit mode follows the run mode; the start-up sequence reads it again for the title.
    const bool fullFeature = Settings::IsFullFeature(Settings::ReadInteger(settings, Settings::RunMode));
    frmProducts = new TfrmProducts(catalogue, settings, fullFeature, this);
    frmProducts->setObjectName(QStringLiteral("frmProducts"));
    frmProducts->ReportError = [this](const QString &text) { ErrorReporter::Report(this, text); };
    connect(frmProducts, &TfrmProducts::FormClose, this, [this] { Guarded([this] { ShowCurrentProduct(); }); });

    frmEditProduct = new TfrmEditProduct(catalogue, this);
    frmEditProduct->setObjectName(QStringLiteral("frmEditProduct"));
    frmEditProduct->SetList(frmProducts);
    frmEditProduct->ReportError = frmProducts->ReportError;

    // The hash is looked up at every check, so a password set meanwhile counts at once.
    frmPassword = new TfrmPassword([this] { return LocalSettings::AdminPasswordHash(localSettings); }, this);
    frmPassword->setObjectName(QStringLiteral("frmPassword"));
    frmProducts->SetDialogs(frmEditProduct, frmPassword);
}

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

void TfrmMain::FormShow()
{
    // The saved port is read first so that the lister can offer it when it is a device path.
    const QString savedPort = Settings::ReadText(settings, Settings::Port);
    cbxPort->clear();
    cbxPort->addItems(portLister(savedPort));
    // Device paths (a simulator's link, /dev/serial/by-id names) are longer than the list is wide.
    int widest = 0;
    for (int i = 0; i < cbxPort->count(); ++i)
        widest = std::max(widest, cbxPort->fontMetrics().horizontalAdvance(cbxPort->itemText(i)));
    cbxPort->view()->setMinimumWidth(widest + 2 * cbxPort->fontMetrics().averageCharWidth());

    portName = savedPort;
    int index = -1;
    for (int i = 0; i < cbxPort->count() && index < 0; ++i)
        if (cbxPort->itemText(i).compare(portName, Qt::CaseInsensitive) == 0)
            index = i;
    // A selection made here is the program's, not the operator's: Port stays as it was.
    if (index < 0 && cbxPort->count() > 0)
        index = 0;
    cbxPort->setCurrentIndex(index);

    CurrentProduct.Model = Settings::ReadText(settings, Settings::Model);

    runMode = Settings::ReadInteger(settings, Settings::RunMode);
    setWindowTitle(Settings::TitleForRunMode(runMode, windowTitle()));

    btnProduct->setText(CurrentProduct.Model);
    lblProductName->setText(CurrentProduct.Name);

    frmProducts->LoadProducts();
    frmProducts->SelectModel(CurrentProduct.Model);
    // A settings folder that cannot be written: the refused write of Model is reported once and
    // start-up goes on, so that the window is filled and HasMCU counts.
    Guarded([this] { frmProducts->SelectProduct(); });

    hasMcu = Settings::ReadBool(settings, Settings::HasMCU);
    btnWriteOTP->setVisible(!hasMcu);
    if (hasMcu != link->HasMcu()) {
        link = std::make_unique<RegisterLink>(hasMcu);
        link->SetTransport(Comm1);
    }
}

void TfrmMain::ShowCurrentProduct()
{
    const TProduct &p = CurrentProduct;
    btnProduct->setText(p.Model);
    lblProductName->setText(p.Name);
    leDesireOutLow->SetLabelText(QStringLiteral("Desired no load output(") + p.MeasureUnit + QLatin1Char(')'));
    leDesireOutLow->setText(NumberText::FormatNumber(p.OutputLow));
    leDesireOutHigh->SetLabelText(QStringLiteral("Desired loaded output(") + p.MeasureUnit + QLatin1Char(')'));
    leDesireOutHigh->setText(NumberText::FormatNumber(p.OutputHigh));
    leInputZero->setText(NumberText::FormatNumber(p.InputZero));
    leInputSpan->setText(NumberText::FormatNumber(p.InputSpan));
    leMeasuredOutLow->SetLabelText(QStringLiteral("Measured no load output(") + p.MeasureUnit + QLatin1Char(')'));
    leMeasuredOutHigh->SetLabelText(QStringLiteral("Measured loaded output(") + p.MeasureUnit + QLatin1Char(')'));
    ckxReverseInput->setChecked(p.InputPolarity == 1);
    // Filled by the program, not typed: the product's own write of Model has told of a refusal.
    unsavedEdits.clear();
}

void TfrmMain::WriteDesireOut(const LabeledEdit *edit, bool high)
{
    const QString text = edit->text();
    if (!NumberText::ParseNumber(text))
        return;
    // A box at every keystroke would take the focus and swallow the typing: a refused write is
    // kept and reported once, when the edit ends.
    Guarded([&] {
        try {
            Settings::WriteText(settings, high ? Settings::DesireOutHigh : Settings::DesireOutLow, text);
            unsavedEdits.remove(edit);
        } catch (const FileWriteError &e) {
            unsavedEdits.insert(edit, e.message());
        }
    });
}

void TfrmMain::ReportUnsavedEdit(const LabeledEdit *edit)
{
    const QString message = unsavedEdits.take(edit);
    if (!message.isEmpty())
        ErrorReporter::Report(this, message);
}

void TfrmMain::leDesireOutLowChange() { WriteDesireOut(leDesireOutLow, false); }

void TfrmMain::leDesireOutHighChange() { WriteDesireOut(leDesireOutHigh, true); }

void TfrmMain::ApplyStep(StepEvent event)
{
    steps.Apply(event);
    ShowSteps();
}

void TfrmMain::ShowSteps()
{
    const StepFlags shown = steps.Shown();
    btnChipCheck->setEnabled(shown.chipCheck);
    btnInit->setEnabled(shown.init);
    btnCorrect->setEnabled(shown.correct);
    btnWriteOTP->setEnabled(shown.writeOtp);
    const bool idle = !steps.Busy();
    btnOpen->setEnabled(idle);
    cbxPort->setEnabled(idle);
    btnProduct->setEnabled(idle);
}

QString TfrmMain::PortClosedMessage()
{
    return QStringLiteral("The port is closed. Nothing was written: open the port and validate the board again.");
}

void TfrmMain::ForgetBoard()
{
    ++portOpening;
    boardInfo.Valid = false;
}

void TfrmMain::ApplyStepIfCurrent(StepEvent event, quint64 opening)
{
    // A step that ends after its port was lost or closed changes nothing: the loss has won.
    if (opening == portOpening)
        ApplyStep(event);
}

void TfrmMain::btnOpenClick()
{
    Guarded([this] {
        if (btnOpen->text() == OpenCaption) {
            const QString name = cbxPort->currentText();
            if (name.isEmpty()) {
                Messages::Show(this, QStringLiteral("No port is selected. Choose the board's port in the list."));
                return;
            }
            QString reason; // names the port, what went wrong and what to do
            if (!Comm1->OpenPort(name, &reason)) {
                Messages::Show(this, reason);
                return;
            }
            ForgetBoard();
            btnOpen->setText(CloseCaption);
            ApplyStep(StepEvent::PortOpened);
        } else {
            Comm1->ClosePort();
            ForgetBoard();
            btnOpen->setText(OpenCaption);
            ApplyStep(StepEvent::PortClosed);
        }
    });
}

void TfrmMain::Comm1PortLost(const QString &reason)
{
    Guarded([this, reason] {
        if (btnOpen->text() != CloseCaption)
            return;
        const QString name = Comm1->PortName();
        Comm1->ClosePort();
        ForgetBoard();
        btnOpen->setText(OpenCaption);
        ApplyStep(StepEvent::PortLost);
        Messages::Show(this,
            QStringLiteral("The connection on port %1 was lost: %2. Check the cable and the board's power, then "
                           "press Open and validate the board again.")
                .arg(name, reason));
    });
}

void TfrmMain::cbxPortChange()
{
    Guarded([this] {
        portName = cbxPort->currentText();
        Settings::WriteText(settings, Settings::Port, portName);
    });
}

void TfrmMain::btnProductClick()
{
    Guarded([this] { frmProducts->exec(); });
}

void TfrmMain::btnChipCheckClick()
{
    Guarded([this] {
        const std::uint16_t marker = LocalSettings::OemMarker(localSettings);
        const quint64 opening = portOpening;
        QString markerText;
        std::uint8_t result;
        {
            BusyScope busy(*this); // the hourglass, gone before the message
            result = ValidateBoard(*link, marker, boardInfo, markerText);
        }
        if (opening != portOpening)
            boardInfo.Valid = false; // the answers came from a port that has gone since
        Messages::Show(this, ValidationMessage(result, boardInfo.ProgramCount, markerText));
        ApplyStepIfCurrent(StepButtons::ValidationEvent(result), opening);
    });
}

void TfrmMain::btnWriteOTPClick()
{
    Guarded([this] {
        // Only a board validated since the port was last opened: its bank and count are known.
        if (!boardInfo.Valid) {
            Messages::Show(this, Comm1->IsOpen() ? NotValidatedMessage() : PortClosedMessage());
            return;
        }
        const quint64 opening = portOpening;
        const int result = frmWriteOTP->exec();
        // A programming that was attempted but not confirmed has used the bank as well: the
        // board must be validated again before anything else is programmed.
        if (result == QDialog::Accepted || result == TfrmWriteOTP::ProgramFailed) {
            boardInfo.Valid = false;
            ApplyStepIfCurrent(StepEvent::ProgrammingDone, opening);
        }
    });
}

void TfrmMain::FocusEdit(EditField field)
{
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

void TfrmMain::ApplyOutcome(const StepOutcome &outcome)
{
    if (!outcome.message.isEmpty())
        Messages::Show(this, outcome.message);
    if (outcome.focus)
        FocusEdit(*outcome.focus);
}

void TfrmMain::btnInitClick()
{
    Guarded([this] {
        const InitializeInput in{leDesireOutHigh->text(), leDesireOutLow->text(), leInputZero->text(),
            leInputSpan->text(), ckxReverseInput->isChecked()};
        const quint64 opening = portOpening;
        StepOutcome outcome;
        {
            BusyScope busy(*this);
            outcome = Initialize(CurrentProduct, in, session, image, *link);
        }
        // Calibrate opens before the message; the focus then waits in the first measured edit.
        if (outcome.finished() && opening == portOpening) {
            ApplyStep(StepEvent::InitializeFinished);
            if (!outcome.focus)
                outcome.focus = EditField::MeasuredOutLow;
        }
        ApplyOutcome(outcome);
    });
}

void TfrmMain::btnCorrectClick()
{
    Guarded([this] {
        // The texts as they are at the click: typing during the read-back does not count.
        const CalibrateInput in{leDesireOutHigh->text(), leDesireOutLow->text(), leMeasuredOutHigh->text(),
            leMeasuredOutLow->text(), ckxReverseInput->isChecked()};
        const quint64 opening = portOpening;
        StepOutcome outcome;
        {
            BusyScope busy(*this);
            outcome = Calibrate(CurrentProduct, in, session, image, *link);
        }
        ApplyOutcome(outcome);
        if (outcome.finished())
            ApplyStepIfCurrent(StepEvent::CalibrateFinished, opening);
    });
}

void TfrmMain::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange)
        NumberText::LoadDecimalSeparator();
}
