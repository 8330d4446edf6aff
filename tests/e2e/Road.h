#pragma once
// The operator's road shared by the end-to-end tests: the products, the board, the texts the
// program shows, and the program with its simulated board, both fresh for one test.
#include "Harness.h"

#include "LabeledEdit.h"
#include "TfrmMain.h"
#include "Workflow.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cmath>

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

// The worked example's board: 0 to 5 V out of a 2 mV/V sensor at 5 V excitation.
inline ProductEntry VoltProduct()
{
    ProductEntry p;
    p.model = QStringLiteral("E2E-5V");
    p.name = QStringLiteral("Amplifier 0 to 5 V");
    p.unit = QStringLiteral("V");
    return p;
}

inline ProductEntry LoopProduct()
{
    ProductEntry p;
    p.model = QStringLiteral("E2E-420");
    p.name = QStringLiteral("Transmitter 4 to 20 mA");
    p.unit = QStringLiteral("mA");
    p.outputLow = 4;
    p.outputHigh = 20;
    p.timesFactor = 0.25;
    p.plusFactor = -1;
    p.doutMode = 1;
    return p;
}

inline ProductEntry ReversedProduct()
{
    ProductEntry p = VoltProduct();
    p.model = QStringLiteral("E2E-5V-R");
    p.name = QStringLiteral("Amplifier 0 to 5 V, sensor wired in reverse");
    p.inputPolarity = 1;
    return p;
}

// A board whose chip and sensor are both off their nominal values.
inline SimOptions ImperfectBoard(const ProductEntry &p, bool mcu = false)
{
    SimOptions o;
    o.mcu = mcu;
    o.gainErrorPct = 1.5;
    o.offsetMv = 5;
    o.sensorErrorPct = 1.5;
    o.times = p.timesFactor;
    o.plus = p.plusFactor;
    o.unit = p.unit;
    return o;
}

// Error of the worse of the two outputs, in % of the desired span.
inline double ErrorPct(const Meter &m, const ProductEntry &p)
{
    const double span = std::abs(p.outputHigh - p.outputLow);
    return std::max(std::abs(m.noLoad - p.outputLow), std::abs(m.loaded - p.outputHigh)) / span * 100.0;
}

// The program and the simulated board it talks to, both fresh for one test.
class Bench {
public:
    ProgramUnderTest program;
    BoardSim sim;
    ProductEntry product;

    bool Begin(const ProductEntry &p, const SimOptions &options, bool hasMcu)
    {
        product = p;
        QString error;
        if (!program.Valid() || !sim.Start(program.Folder(), options, &error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        ExpectRoadBoxes(program.Recorder());
        return program.Start(sim.LinkPath(), {VoltProduct(), LoopProduct(), ReversedProduct()}, p.model, hasMcu);
    }

    TfrmMain &W() { return program.Window(); }
    int Mark() const { return sim.FrameCount(); }

    // What the meter reads at the product's two sensor inputs; a sensor wired in reverse
    // puts its signal on the chip's input with the opposite sign.
    Meter ReadMeter()
    {
        const double sign = product.inputPolarity == 1 ? -1.0 : 1.0;
        const auto m = sim.ReadMeter(sign * product.inputZero, sign * product.inputSpan);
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
            sim.FramesAfter(mark, 6);
    }

    void Calibrate()
    {
        const int mark = Mark();
        program.Click(W().btnCorrect);
        if (LastText() == CalFinished)
            sim.FramesAfter(mark, 6);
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

// Picks the port, opens it and validates a board that should be good; the frames of the
// validation start at the returned mark.
inline bool OpenAndValidate(Bench &b, int left)
{
    if (!b.program.PickPort(b.sim.LinkPath()))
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
