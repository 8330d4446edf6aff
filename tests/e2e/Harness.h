#pragma once
// End-to-end harness: the real tovrin-boardsim program behind a pseudo-terminal, and the real
// main window in-process on a throw-away settings folder.
#include "BoxRecorder.h"
#include "Messages.h"
#include "SettingsFolder.h"

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QPushButton;
class QLineEdit;
class TfrmMain;

// One line of the simulator's frame log.
struct Frame {
    double timeMs = 0;
    bool write = false;
    int reg = 0;
    int value = 0; // writes only
    QString note; // "(OTP still burning, lost)" and the like; empty when the frame took effect
};

// Parses "rx 12.345 W reg=10 val=0x8000" and "rx 12.345 R reg=64"; nullopt for anything else.
std::optional<Frame> ParseFrame(const QString &line);

struct SimOptions {
    bool mcu = false;
    QString state; // empty: a new board
    double gainErrorPct = 0;
    double offsetMv = 0;
    double sensorErrorPct = 0;
    double times = 1;
    double plus = 0;
    QString unit; // empty: the simulator's default
};

struct Meter {
    double noLoad = 0;
    double loaded = 0;
};

// tovrin-boardsim as a child process, driven through its stdin and stdout.
class BoardSim {
public:
    BoardSim() = default;
    ~BoardSim();
    BoardSim(const BoardSim &) = delete;
    BoardSim &operator=(const BoardSim &) = delete;

    // Starts the program with its port linked at <folder>/board and its log in <folder>/frames.log;
    // returns once the link exists. errorText tells why it did not start.
    bool Start(const QString &folder, const SimOptions &options, QString *errorText = nullptr);
    QString LinkPath() const { return linkPath; }
    bool Running() const { return process.state() == QProcess::Running; }

    // Sends one command line and returns the answer's lines up to and including the first that
    // matches lastLine (a regular expression); empty on time-out.
    QStringList Command(const QString &line, const QString &lastLine, int timeoutMs = 5000);
    bool Power();
    bool Fault(const QString &fault);
    // The cable pulled now, and a board (maybe another one) plugged back on the same link.
    bool Unplug();
    bool Plug();
    // A fresh chip in a life state ("new", "programmed 1", ...): another board on the same port.
    bool State(const QString &state);
    // What a meter on the output reads for these sensor inputs (mV/V); nullopt when no answer.
    std::optional<Meter> ReadMeter(double zeroMvPerV, double loadedMvPerV);
    QStringList Dump();
    // Ends the program by its quit command and waits for it.
    bool Quit();

    // Every frame logged so far.
    QList<Frame> Frames() const;
    int FrameCount() const { return static_cast<int>(Frames().size()); }
    // Waits (processing events) until the log holds at least count frames; returns all of them.
    QList<Frame> WaitForFrames(int count, int timeoutMs = 5000) const;
    // The frames after the first `from`, once at least `count` of them have arrived.
    QList<Frame> FramesAfter(int from, int count, int timeoutMs = 5000) const;

private:
    QProcess process;
    QString linkPath;
    QString logPath;
    QByteArray pending; // stdout not yet consumed
};

// The four step buttons, in the order Validate, Initialize, Calibrate, Program.
struct StepState {
    bool chipCheck = false;
    bool init = false;
    bool correct = false;
    bool writeOtp = false;
    bool operator==(const StepState &) const = default;
};

// A box the program showed, with the step buttons as they were at that moment.
struct SeenBox {
    Messages::Box box;
    StepState steps;
};

QString Describe(const StepState &s);

struct ProductEntry {
    QString model;
    QString name;
    QString unit;
    double outputLow = 0;
    double outputHigh = 5;
    double excitation = 5;
    double inputSpan = 2;
    double inputZero = 0;
    double plusFactor = 0;
    double timesFactor = 1;
    int inputPolarity = 0;
    int doutMode = 0;
};

// The program on a fresh settings folder, started the way main() starts it. Its message boxes go
// to a strict recorder: a box no one expected fails the test.
class ProgramUnderTest {
public:
    ProgramUnderTest();
    ~ProgramUnderTest();
    ProgramUnderTest(const ProgramUnderTest &) = delete;
    ProgramUnderTest &operator=(const ProgramUnderTest &) = delete;

    QString Folder() const { return folder.Path(); }
    bool Valid() const { return folder.Valid(); }
    // Where a test names the boxes it expects.
    TestSupport::BoxRecorder &Recorder() { return recorder; }

    // Writes config.ini, Products.dbs and tovrin.ini, then constructs and shows the main window;
    // false, with no window, when the files could not be written.
    bool Start(
        const QString &port, const QList<ProductEntry> &products, const QString &model, bool hasMcu, int runMode = 0);
    TfrmMain &Window() { return *window; }
    // Ends the window as the program's end does: its port is released.
    void Close() { window.reset(); }

    // Picks the port in the drop-down as the operator would (the port is then saved).
    bool PickPort(const QString &port);

    // A real mouse click; a disabled button ignores it.
    void Click(QPushButton *button);
    // Clicks Program and answers the confirmation dialog with "&Yes" (true) or "&No", after
    // running beforeAnswer while the dialog is up. Returns the label text the dialog showed, empty
    // when no dialog appeared.
    QString ClickProgramAndAnswer(bool yes, const std::function<void()> &beforeAnswer = {});
    void Type(QLineEdit *edit, const QString &text);

    StepState Steps() const;
    const QList<SeenBox> &Boxes() const { return boxes; }
    // Runs once, while the next box whose text starts with `text` is open.
    void WhileBoxOpen(const QString &text, std::function<void()> action);
    QStringList Texts() const;
    // The boxes shown since the given count.
    QList<SeenBox> BoxesSince(int from) const { return boxes.mid(from); }

private:
    void Seen(const Messages::Box &box);

    TestSupport::SettingsFolder folder;
    std::unique_ptr<TfrmMain> window;
    QList<SeenBox> boxes;
    QString awaitedBox;
    std::function<void()> whileOpen;
    TestSupport::BoxRecorder recorder{[this](const Messages::Box &box) { Seen(box); }};
};

// Number text for the edits, precise enough for the meter's six decimals.
QString MeterText(double value);
