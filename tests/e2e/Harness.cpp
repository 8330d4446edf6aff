/*
 * Drives both sides of an end-to-end test: a simulated board in a child process and the main
 * window inside the test process. Commands go to the simulator as text lines on stdin and their
 * answers come back through one stdout buffer, while register traffic is read separately from the
 * log file the simulator writes. The window runs on a settings folder filled just before it is
 * built, and its message boxes are recorded with the step buttons' state. Both Start methods must
 * succeed before the other calls mean anything, since clicks and step queries dereference the
 * window.
 */
#include "Harness.h"

#include "LabeledEdit.h"
#include "TfrmMain.h"
#include "TfrmWriteOTP.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <utility>

namespace {

// Gives up to 15 significant digits without padding zeros and with a decimal point in every
// locale, so 0.25 becomes "0.25" in arguments and settings alike.
QString Num(double v) { return QString::number(v, 'g', 15); }

} // namespace

std::optional<Frame> ParseFrame(const QString &line)
{
    static const QRegularExpression re(
        QStringLiteral(R"(^rx\s+([0-9.]+)\s+([RW])\s+reg=(\d+)(?:\s+val=0x([0-9A-Fa-f]+))?\s*(.*)$)"));
    const QRegularExpressionMatch m = re.match(line.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    Frame f;
    f.timeMs = m.captured(1).toDouble();
    f.write = m.captured(2) == QLatin1String("W");
    f.reg = m.captured(3).toInt();
    // The pattern leaves the value optional for both kinds, so a write lacking one is rejected
    // here. For "val=0x8000" the captured 8000 is read as hexadecimal and stored as 32768.
    if (f.write) {
        if (m.captured(4).isEmpty())
            return std::nullopt;
        f.value = static_cast<int>(m.captured(4).toUInt(nullptr, 16));
    }
    f.note = m.captured(5).trimmed();
    return f;
}

BoardSim::~BoardSim()
{
    // Asks politely first, then escalates, with up to three seconds for each stage. After a
    // successful Quit, or when nothing was started, the state is NotRunning and all of this is
    // skipped.
    if (process.state() != QProcess::NotRunning) {
        process.write("quit\n");
        if (!process.waitForFinished(3000)) {
            process.terminate();
            if (!process.waitForFinished(3000)) {
                process.kill();
                process.waitForFinished(3000);
            }
        }
    }
}

bool BoardSim::Start(const QString &folder, const SimOptions &o, QString *errorText)
{
    linkPath = QDir(folder).filePath(QStringLiteral("board"));
    logPath = QDir(folder).filePath(QStringLiteral("frames.log"));
    QStringList args{QStringLiteral("--link"), linkPath, QStringLiteral("--log"), logPath};
    if (o.mcu)
        args << QStringLiteral("--mcu");
    if (!o.state.isEmpty())
        args << QStringLiteral("--state") << o.state;
    if (o.gainErrorPct != 0)
        args << QStringLiteral("--gain-error") << Num(o.gainErrorPct);
    if (o.offsetMv != 0)
        args << QStringLiteral("--offset-mv") << Num(o.offsetMv);
    if (o.sensorErrorPct != 0)
        args << QStringLiteral("--sensor-error") << Num(o.sensorErrorPct);
    // The neutral factor is 1, not 0, so that is the value for which the option is left out.
    if (o.times != 1)
        args << QStringLiteral("--times") << Num(o.times);
    if (o.plus != 0)
        args << QStringLiteral("--plus") << Num(o.plus);
    if (!o.unit.isEmpty())
        args << QStringLiteral("--unit") << o.unit;

    process.setProgram(QStringLiteral(TOVRIN_BOARDSIM));
    process.setArguments(args);
    // Error output goes straight to the test's own stderr; stdout stays piped, because Command
    // searches it for answers.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    // A failure after the launch leaves the child running; the destructor ends it.
    auto fail = [&](const QString &why) {
        if (errorText)
            *errorText = why;
        return false;
    };
    if (!process.waitForStarted(10000))
        return fail(QStringLiteral("tovrin-boardsim did not start: ") + process.errorString());
    // The first line names the port; the link is made right after it.
    if (Command(QString(), QStringLiteral("^port: ")).isEmpty())
        return fail(QStringLiteral("tovrin-boardsim named no port"));
    // The link can appear slightly after the port line, so it is polled. A new QFileInfo each
    // round avoids its cached answer, and the check after the loop tells success from expiry.
    QDeadlineTimer deadline(10000);
    while (!QFileInfo(linkPath).isSymLink() && !deadline.hasExpired())
        QTest::qWait(10);
    if (!QFileInfo(linkPath).isSymLink())
        return fail(QStringLiteral("tovrin-boardsim made no link at ") + linkPath);
    return true;
}

// An empty line sends nothing and only listens, as Start does for the first output. Lines behind
// the matching one stay in pending and come first in the next call's result.
QStringList BoardSim::Command(const QString &line, const QString &lastLine, int timeoutMs)
{
    if (!line.isEmpty()) {
        process.write((line + QLatin1Char('\n')).toLocal8Bit());
        process.waitForBytesWritten(timeoutMs);
    }
    const QRegularExpression last(lastLine);
    QStringList lines;
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        qsizetype end;
        // Only complete lines are taken: with "fault: x\nban" pending, "fault: x" is tested and
        // "ban" waits for the rest of its line.
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString text = QString::fromLocal8Bit(pending.left(end));
            pending.remove(0, end + 1);
            lines << text;
            if (last.match(text).hasMatch())
                return lines;
        }
        // Checked after the buffer is drained, so an answer already received still counts when
        // time is up or the process has ended.
        if (deadline.hasExpired() || process.state() != QProcess::Running)
            return {};
        // Only the simulator is waited for here; the window's events keep until the next wait.
        if (process.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime()))))
            pending += process.readAllStandardOutput();
    }
}

bool BoardSim::Power() { return !Command(QStringLiteral("power"), QStringLiteral("^power cycled$")).isEmpty(); }

bool BoardSim::Fault(const QString &fault)
{
    return !Command(QStringLiteral("fault ") + fault, QStringLiteral("^fault: ")).isEmpty();
}

bool BoardSim::Unplug() { return !Command(QStringLiteral("unplug"), QStringLiteral("^unplugged$")).isEmpty(); }

bool BoardSim::Plug() { return !Command(QStringLiteral("plug"), QStringLiteral("^port: ")).isEmpty(); }

bool BoardSim::State(const QString &state)
{
    return !Command(QStringLiteral("state ") + state, QStringLiteral("^state: ")).isEmpty();
}

std::optional<Meter> BoardSim::ReadMeter(double zeroMvPerV, double loadedMvPerV)
{
    const QStringList lines =
        Command(QStringLiteral("meter %1 %2").arg(Num(zeroMvPerV), Num(loadedMvPerV)), QStringLiteral("^no load: "));
    if (lines.isEmpty())
        return std::nullopt;
    // "no load: 0.01 V, loaded: 4.98 V" yields 0.01 and 4.98; the unit words are matched but
    // dropped. The last line is the one to parse because Command stops at its match.
    static const QRegularExpression re(QStringLiteral(R"(^no load: (\S+) \S*, loaded: (\S+) \S*$)"));
    const QRegularExpressionMatch m = re.match(lines.last());
    if (!m.hasMatch())
        return std::nullopt;
    bool ok1 = false, ok2 = false;
    Meter meter{m.captured(1).toDouble(&ok1), m.captured(2).toDouble(&ok2)};
    if (!ok1 || !ok2)
        return std::nullopt;
    return meter;
}

QStringList BoardSim::Dump() { return Command(QStringLiteral("dump"), QStringLiteral("^bank 7 ")); }

// Waits for the process to exit rather than for an answer line, so it bypasses Command. The result
// is false on time-out or when the process was not running.
bool BoardSim::Quit()
{
    process.write("quit\n");
    return process.waitForFinished(5000);
}

// Rereads the whole log on each call. Lines that do not parse are skipped, so positions count
// frames, not log lines; a log that cannot be opened gives an empty list.
QList<Frame> BoardSim::Frames() const
{
    QList<Frame> frames;
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return frames;
    const QString all = QString::fromUtf8(file.readAll());
    // A line still being written has no newline yet: it counts at the next look.
    const QStringList lines = all.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (const auto f = ParseFrame(lines[i]))
            frames << *f;
    return frames;
}

// On time-out it returns what has arrived, possibly fewer than count, so callers must check the
// size. qWait keeps the window's events running, which lets it go on sending meanwhile.
QList<Frame> BoardSim::WaitForFrames(int count, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    QList<Frame> frames = Frames();
    while (frames.size() < count && !deadline.hasExpired()) {
        QTest::qWait(10);
        frames = Frames();
    }
    return frames;
}

QList<Frame> BoardSim::FramesAfter(int from, int count, int timeoutMs) const
{
    // With from 10 and count 6 this waits for 16 frames in total and returns those from index 10
    // on, which may be more than six.
    return WaitForFrames(from + count, timeoutMs).mid(from);
}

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
    // The window pointer is still null for a box shown by the main window's constructor, and
    // already null for one shown while it is destroyed; such boxes keep all four steps false.
    if (window)
        seen.steps = Steps();
    // Stored before the action runs, so the action already finds this box in Boxes() and Texts().
    boxes << seen;
    if (whileOpen && box.text.startsWith(awaitedBox))
        std::exchange(whileOpen, {})(); // once: boxes it shows itself do not run it again
}

bool ProgramUnderTest::Start(
    const QString &port, const QList<ProductEntry> &products, const QString &model, bool hasMcu, int runMode)
{
    // Each arg call fills the lowest markers left: three strings take %1 to %3, then runMode takes
    // %4. The catalogue below relies on the same order.
    const QString config = QStringLiteral("[Communication]\nPort=%1\n\n[System]\nModel=%2\nHasMCU=%3\nRunMode=%4\n")
                               .arg(port, model, hasMcu ? QStringLiteral("1") : QStringLiteral("0"))
                               .arg(runMode);
    QString catalogue;
    for (const ProductEntry &p : products)
        catalogue += QStringLiteral("[%1]\nName=%2\nMeasureUnit=%3\nInputPolarity=%4\nDoutMode=%5\nOutputLow=%6\n"
                                    "OutputHigh=%7\nExcitedVoltage=%8\nInputSpan=%9\nInputZero=%10\n"
                                    "PlusFactor=%11\nTimesFactor=%12\n\n")
                         .arg(p.model, p.name, p.unit)
                         .arg(p.inputPolarity)
                         .arg(p.doutMode)
                         .arg(Num(p.outputLow), Num(p.outputHigh), Num(p.excitation), Num(p.inputSpan),
                             Num(p.inputZero), Num(p.plusFactor), Num(p.timesFactor));
    // The files must exist before the window is constructed on this folder.
    if (!folder.Write({.config = config.toUtf8(),
            .catalogue = catalogue.toUtf8(),
            .local = QByteArrayLiteral("[Board]\nOemMarker=0x5AA5\n")}))
        return false;

    window = std::make_unique<TfrmMain>(folder.Path());
    window->show();
    QApplication::processEvents();
    return true;
}

// Holds one action at a time; a second call replaces the first. Set it before the click that opens
// the box, since Seen looks for it as the box is reported.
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

// The click does not return while the modal dialog is open, so the answer is queued on a timer
// beforehand and runs from inside that click.
QString ProgramUnderTest::ClickProgramAndAnswer(bool yes, const std::function<void()> &beforeAnswer)
{
    QString shownLabel;
    QObject guard; // cancels a pending look for the dialog when no dialog came up
    std::function<void()> answer;
    // Runs inside the dialog's own event loop; looks again until the dialog is up.
    answer = [&] {
        auto *dialog = qobject_cast<TfrmWriteOTP *>(QApplication::activeModalWidget());
        if (!dialog) {
            // Tries again every 20 ms, also while some other modal widget is in front.
            QTimer::singleShot(20, &guard, [&] { answer(); });
            return;
        }
        shownLabel = dialog->lblInfo->text();
        if (beforeAnswer)
            beforeAnswer();
        // Found by object name, so these strings must match the names set in the dialog.
        auto *button = dialog->findChild<QPushButton *>(yes ? QStringLiteral("btnOK") : QStringLiteral("btnCancel"));
        if (button)
            QTest::mouseClick(button, Qt::LeftButton);
    };
    QTimer::singleShot(20, &guard, [&] { answer(); });
    Click(window->btnWriteOTP);
    return shownLabel;
}

// Sends real key events, so validators and edit signals act as they do for an operator; clear()
// makes sure no old text remains.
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
    // The order must follow StepState's fields: all are bool, so a swap would still compile.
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

// Fixed notation with six decimals: 4.98765432 becomes "4.987654".
QString MeterText(double value) { return QString::number(value, 'f', 6); }
