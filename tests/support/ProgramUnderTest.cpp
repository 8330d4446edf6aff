/*
 * Starts the bench program's main window on settings files written from a test's products and
 * drives it with Qt's simulated mouse and keyboard. Start writes the files and builds the window,
 * so it has to succeed before a call that clicks, types or reads step states. Boxes come back
 * through Seen, which stores each with the step buttons' state and may run one action armed by
 * WhileBoxOpen. Clicks run their handlers before returning, so a modal dialog has to be answered
 * from a timer set beforehand.
 */
#include "ProgramUnderTest.h"

#include "LabeledEdit.h"
#include "TfrmMain.h"
#include "TfrmWriteOTP.h"
#include "Workflow.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <utility>

namespace {

// Up to 15 significant digits without padding: 0.25 is written as 0.25 and -1 as -1.
QString Num(double v) { return QString::number(v, 'g', 15); }

} // namespace

QString Describe(const StepState &s)
{
    return QStringLiteral("Validate %1, Initialize %2, Calibrate %3, Program %4")
        .arg(s.chipCheck ? "on" : "off", s.init ? "on" : "off", s.correct ? "on" : "off", s.writeOtp ? "on" : "off");
}

ProgramUnderTest::ProgramUnderTest() = default;

// The window goes first: closing it may still show a box.
ProgramUnderTest::~ProgramUnderTest() { window.reset(); }

void ProgramUnderTest::Seen(const Messages::Box &box)
{
    SeenBox seen{box, {}};
    // The pointer is null while the first window is being constructed and while reset() destroys
    // one; a box shown then keeps default steps.
    if (window)
        seen.steps = Steps();
    // Stored before the action runs, so the action already finds this box last in the list.
    boxes << seen;
    if (whileOpen && box.text.startsWith(awaitedBox))
        std::exchange(whileOpen, {})(); // once: boxes it shows itself do not run it again
}

bool ProgramUnderTest::Start(
    const QString &port, const QList<TProduct> &products, const QString &model, bool hasMcu, int runMode)
{
    const QString config = QStringLiteral("[Communication]\nPort=%1\n\n[System]\nModel=%2\nHasMCU=%3\nRunMode=%4\n")
                               .arg(port, model, hasMcu ? QStringLiteral("1") : QStringLiteral("0"))
                               .arg(runMode);
    QString catalogue;
    for (const TProduct &p : products)
        catalogue += QStringLiteral("[%1]\nName=%2\nMeasureUnit=%3\nInputPolarity=%4\nDoutMode=%5\nOutputLow=%6\n"
                                    "OutputHigh=%7\nExcitedVoltage=%8\nInputSpan=%9\nInputZero=%10\n"
                                    "PlusFactor=%11\nTimesFactor=%12\n\n")
                         .arg(p.Model, p.Name, p.MeasureUnit)
                         .arg(p.InputPolarity)
                         .arg(p.DoutMode)
                         .arg(Num(p.OutputLow), Num(p.OutputHigh), Num(p.ExcitedVoltage), Num(p.InputSpan),
                             Num(p.InputZero), Num(p.PlusFactor), Num(p.TimesFactor));
    // The files have to be in place first, as the window is given the folder when it is
    // constructed.
    if (!folder.Write({.config = config.toUtf8(),
            .catalogue = catalogue.toUtf8(),
            .local = QByteArrayLiteral("[Board]\nOemMarker=0x5AA5\n")}))
        return false;

    window = std::make_unique<TfrmMain>(folder.Path());
    window->show();
    QApplication::processEvents();
    return true;
}

void ProgramUnderTest::WhileBoxOpen(const QString &text, std::function<void()> action)
{
    awaitedBox = text;
    whileOpen = std::move(action);
}

bool ProgramUnderTest::PickPort(const QString &port)
{
    QComboBox *box = window->cbxPort;
    const int index = box->findText(port);
    if (index < 0)
        return false;
    box->setCurrentIndex(index);
    // What a pick by the operator sends; setCurrentIndex alone is the program's own selection.
    Q_EMIT box->activated(index);
    return true;
}

void ProgramUnderTest::Click(QPushButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton);
    QApplication::processEvents();
}

QString ProgramUnderTest::ClickProgramAndAnswer(bool yes, const std::function<void()> &beforeAnswer)
{
    QString shownLabel;
    // The timer callbacks hold references to this function's locals, so none may fire after it
    // returns; destroying guard ensures that.
    QObject guard; // cancels a pending look for the dialog when no dialog came up
    std::function<void()> answer;
    // Runs inside the dialog's own event loop; looks again until the dialog is up.
    answer = [&] {
        auto *dialog = qobject_cast<TfrmWriteOTP *>(QApplication::activeModalWidget());
        if (!dialog) {
            QTimer::singleShot(20, &guard, [&] { answer(); });
            return;
        }
        // Read while the dialog is still up, before beforeAnswer or the click can close it.
        shownLabel = dialog->lblInfo->text();
        if (beforeAnswer)
            beforeAnswer();
        auto *button = dialog->findChild<QPushButton *>(yes ? QStringLiteral("btnOK") : QStringLiteral("btnCancel"));
        if (button)
            QTest::mouseClick(button, Qt::LeftButton);
    };
    // Set before the click, which does not return while the dialog's event loop runs.
    QTimer::singleShot(20, &guard, [&] { answer(); });
    Click(window->btnWriteOTP);
    return shownLabel;
}

bool ProgramUnderTest::Settle()
{
    // Events keep being handled during the wait, and it ends as soon as Busy() turns false.
    const bool idle = QTest::qWaitFor([this] { return !window->Flow().Busy(); }, 5000);
    QApplication::processEvents();
    return idle;
}

void ProgramUnderTest::Type(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    edit->clear();
    QTest::keyClicks(edit, text);
}

StepState ProgramUnderTest::Steps() const
{
    // Filled by position, so the order must follow the fields of StepFlags.
    return {window->btnChipCheck->isEnabled(), window->btnInit->isEnabled(), window->btnCorrect->isEnabled(),
        window->btnWriteOTP->isEnabled()};
}

QStringList ProgramUnderTest::Texts() const
{
    QStringList texts;
    for (const SeenBox &b : boxes)
        texts << b.box.text;
    return texts;
}

// Fixed six decimals: 2.5 becomes 2.500000, and a NaN reading becomes the text nan.
QString MeterText(double value) { return QString::number(value, 'f', 6); }
