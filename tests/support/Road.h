#pragma once
// The operator's road shared by the end-to-end tests and the faults met on it: the products, the
// board, the texts the program shows, and the program with its simulated board, both fresh for one
// test. The including target names the simulator program in TOVRIN_BOARDSIM.
#include "ProgramUnderTest.h"
#include "SimulatorProcess.h"
#include "VoltProduct.h"

#include "ChipMap.h"
#include "LabeledEdit.h"
#include "RegisterLink.h"
#include "TfrmMain.h"
#include "Workflow.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cmath>
#include <cstdint>
#include <optional>

using TestSupport::Frame;
using TestSupport::Meter;
using TestSupport::SimulatorOptions;

inline const QString ValidateOk4 = QStringLiteral("Validate OK! Program remain: 4 time(s)");
inline const QString InitFinished =
    QStringLiteral("Initialization finished. Type in measured output value and click [Calibrate] button");
inline const QString CalFinished =
    QStringLiteral("Calibrate finished. Confirm the measured output accuracy and calibrate "
                   "again or program the result into board Permanently");
inline const QString ProgramFinished = QStringLiteral("Program finished. re-power up and check the output accuracy");
inline const QString NoSector = QStringLiteral("No remaining programmable sector!");
inline const QString Timeout = QStringLiteral("Timeout! Check connection and Power up!");

inline constexpr double ToleranceAfterPct = 0.05;
inline constexpr double OffBeforePct = 0.5;

inline QString ValidateOk(int left) { return QStringLiteral("Validate OK! Program remain: %1 time(s)").arg(left); }

// The boxes a road may show: the steps' results, the board's refusals, a lost port and what a step
// says after it. Each test checks which of them came; anything else fails it.
inline void ExpectRoadBoxes(TestSupport::BoxRecorder &boxes)
{
    for (const QString &text : {InitFinished, CalFinished, ProgramFinished, NoSector, Timeout})
        boxes.Allow(text);
    for (const char *prefix : {"Validate OK! Program remain: ", "Invalid OEM flag! [", "The connection on port ",
             "Validate the board before programming.", "The port is closed.", "Program failed", "Program check failed"})
        boxes.AllowPrefix(QString::fromLatin1(prefix));
}

inline const StepState OnlyValidate{true, false, false, false};
inline const StepState ValidatedSteps{true, true, false, false};
inline const StepState InitializedSteps{true, true, true, false};
inline const StepState AllSteps{true, true, true, true};
inline const StepState NoSteps{false, false, false, false};

using TestSupport::VoltProduct;

inline TProduct LoopProduct()
{
    TProduct p = VoltProduct();
    p.Model = QStringLiteral("FLOW-420");
    p.Name = QStringLiteral("Transmitter 4 to 20 mA");
    p.MeasureUnit = QStringLiteral("mA");
    p.OutputLow = 4;
    p.OutputHigh = 20;
    p.TimesFactor = 0.25;
    p.PlusFactor = -1;
    p.DoutMode = 1;
    return p;
}

inline TProduct ReversedProduct()
{
    TProduct p = VoltProduct();
    p.Model = QStringLiteral("FLOW-5V-R");
    p.Name = QStringLiteral("Amplifier 0 to 5 V, sensor wired in reverse");
    p.InputPolarity = 1;
    return p;
}

// A board whose chip and sensor are both off their nominal values.
inline SimulatorOptions ImperfectBoard(const TProduct &p, bool mcu = false)
{
    SimulatorOptions o;
    o.mcu = mcu;
    o.gainErrorPct = 1.5;
    o.offsetMv = 5;
    o.sensorErrorPct = 1.5;
    o.times = p.TimesFactor;
    o.plus = p.PlusFactor;
    o.unit = p.MeasureUnit;
    return o;
}

// Error of the worse of the two outputs, in % of the desired span.
inline double ErrorPct(const Meter &m, const TProduct &p)
{
    const double span = std::abs(p.OutputHigh - p.OutputLow);
    return std::max(std::abs(m.noLoad - p.OutputLow), std::abs(m.loaded - p.OutputHigh)) / span * 100.0;
}

// The program and the simulated board it talks to, both fresh for one test.
class Bench {
public:
    ProgramUnderTest program;
    TestSupport::SimulatorProcess sim;
    TProduct product;

    // The simulator's port is linked at <folder>/board, its frames logged in <folder>/frames.log.
    bool Begin(const TProduct &p, SimulatorOptions options, bool hasMcu)
    {
        product = p;
        options.link = program.Folder() + QStringLiteral("/board");
        options.log = program.Folder() + QStringLiteral("/frames.log");
        QString error;
        if (!program.Valid() || !sim.Start(QStringLiteral(TOVRIN_BOARDSIM), options, &error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        ExpectRoadBoxes(program.Recorder());
        return program.Start(sim.Port(), {VoltProduct(), LoopProduct(), ReversedProduct()}, p.Model, hasMcu);
    }

    TfrmMain &W() { return program.Window(); }
    int Mark() const { return sim.Log().FrameCount(); }

    // Every frame the window sent since mark, known to be all of them: a read sent now is answered
    // only once the board has taken every frame sent before it. The read itself is left out;
    // nullopt when it was not answered.
    std::optional<QList<Frame>> SentSince(int mark)
    {
        std::uint16_t word = 0;
        if (!W().Flow().Link().ReadRegister(Chip::RegZeroDac, word))
            return std::nullopt;
        // The simulator logs a frame before it answers it.
        QList<Frame> frames = sim.Log().Frames().mid(mark);
        if (frames.isEmpty() || frames.last().write || frames.last().reg != Chip::RegZeroDac)
            return std::nullopt;
        frames.removeLast();
        return frames;
    }

    // What the meter reads at the product's two sensor inputs; a sensor wired in reverse
    // puts its signal on the chip's input with the opposite sign.
    Meter ReadMeter()
    {
        const double sign = product.InputPolarity == 1 ? -1.0 : 1.0;
        const auto m = sim.ReadMeter(sign * product.InputZero, sign * product.InputSpan);
        return m.value_or(Meter{NAN, NAN});
    }

    void TypeMeasured(const Meter &m)
    {
        program.Type(W().leMeasuredOutLow, MeterText(m.noLoad));
        program.Type(W().leMeasuredOutHigh, MeterText(m.loaded));
    }

    // The steps hand their writes to the port and return; the meter means something only once
    // the board has them, so these wait for the step's frames to arrive.
    void Initialize()
    {
        const int mark = Mark();
        program.Click(W().btnInit);
        if (LastText() == InitFinished)
            sim.Log().FramesAfter(mark, 6);
    }

    void Calibrate()
    {
        const int mark = Mark();
        program.Click(W().btnCorrect);
        if (LastText() == CalFinished)
            sim.Log().FramesAfter(mark, 6);
    }

    QString LastText() const
    {
        const QStringList t = program.Texts();
        return t.isEmpty() ? QString() : t.last();
    }
};

#define VERIFY_STEPS(actual, expected)                                                                                 \
    QVERIFY2((actual) == (expected),                                                                                   \
        qPrintable(QStringLiteral("steps: %1, expected: %2").arg(Describe(actual), Describe(expected))))

// Nothing reached the board since mark, proven by a read behind it rather than by waiting a while.
#define VERIFY_NOTHING_SENT(bench, mark)                                                                               \
    do {                                                                                                               \
        const std::optional<QList<Frame>> sent_ = (bench).SentSince(mark);                                             \
        QVERIFY2(sent_, "the board did not answer a read sent behind the frames");                                     \
        QVERIFY2(sent_->isEmpty(), qPrintable(TestSupport::Show(*sent_)));                                             \
    } while (false)

// Picks the port, opens it and validates a board that should be good; the frames of the
// validation start at the returned mark.
inline bool OpenAndValidate(Bench &b, int left)
{
    if (!b.program.PickPort(b.sim.Port()))
        return false;
    b.program.Click(b.W().btnOpen);
    if (b.W().btnOpen->text() != QStringLiteral("&Close"))
        return false;
    b.program.Click(b.W().btnChipCheck);
    return b.LastText() == ValidateOk(left);
}

// Initialize, read the meter, type it in, Calibrate: the meter afterwards.
inline Meter InitializeAndCalibrate(Bench &b, double *errorBefore = nullptr)
{
    b.Initialize();
    const Meter before = b.ReadMeter();
    if (errorBefore)
        *errorBefore = ErrorPct(before, b.product);
    b.TypeMeasured(before);
    b.Calibrate();
    return b.ReadMeter();
}
