#pragma once
// The bench instruments around the simulated board: a multimeter on its output and a bridge
// source on its sensor input, answering a SCPI subset. Pure model: the caller supplies time.
// The source's steps reach the output through a first-order lag (the board's filter and the
// meter's input), and the meter adds Gaussian noise, so that a settling rule has work to do.
#include "SimulatedBoard.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <optional>
#include <random>

// What goes wrong with an instrument's next reply: none at all, bytes that are no answer, or (for
// the meter's next reading) an overload.
enum class InstrumentFault { None, NoReply, Garbage, Overload };

// "none", "noreply", "garbage", "overload".
bool ParseInstrumentFault(const QString &text, InstrumentFault &fault);

// The serials the simulated instruments tell by default, so that a station can register them as
// its references.
inline constexpr const char *SimulatedMeterSerial = "SIM-DMM-0001";
inline constexpr const char *SimulatedSourceSerial = "SIM-BRIDGE-0001";

struct InstrumentSetup {
    double settlingMs = 300; // a step is within 1 ppm of its end after this long
    // A slow tail: this part of each step follows a time constant of tailMs instead (0: none), as
    // a board whose output creeps to its value does.
    double tailMs = 0;
    double tailPart = 0.05;
    // The answers to *IDN?: maker, model, serial, firmware.
    QString meterIdentity =
        QStringLiteral("TOVRIN,SIM-DMM,%1,%2").arg(QLatin1String(SimulatedMeterSerial), QStringLiteral(TOVRIN_VERSION));
    QString sourceIdentity = QStringLiteral("TOVRIN,SIM-BRIDGE,%1,%2")
                                 .arg(QLatin1String(SimulatedSourceSerial), QStringLiteral(TOVRIN_VERSION));
    double noisePpm = 2; // standard deviation of the meter's noise, in ppm of its range
    double readingMs = 20; // a reading's integration time
    // The meter's gain drifts by this much a minute from time 0: a reference going out of its
    // calibration, which only a check standard can see.
    double driftPpmPerMinute = 0;
    QString unit = QStringLiteral("V"); // the board's output unit
    unsigned seed = 1;
};

class SimulatedInstruments {
public:
    static constexpr int UndefinedHeader = -113;
    static constexpr int DataOutOfRange = -222;
    static constexpr double OverloadMarker = 9.9e37;
    static constexpr std::size_t LogLines = 100;

    enum class MeterFunction { None, Voltage, Current };

    SimulatedInstruments(SimulatedBoard &board, InstrumentSetup setup = {});

    // One command line each; the reply line without its LF, or nothing.
    std::optional<QString> MeterCommand(const QString &line, double timeMs);
    std::optional<QString> SourceCommand(const QString &line, double timeMs);

    // What a reading at this moment would show, in volts or amperes, without noise.
    double MeterTrueValue(double timeMs) const;
    // The sensor input the board sees now, in mV/V (lagging the source's setting).
    double InputAt(double timeMs) const;

    MeterFunction Function() const { return function; }
    double Range() const { return range; }
    double SourceMvPerV() const { return target; }
    bool SourceOutput() const { return output; }
    std::optional<double> LastReading() const { return lastReading; }
    const InstrumentSetup &Setup() const { return setup; }
    // A fixture's scanner: the meter reads this board's output from now on; the source feeds all.
    void SelectBoard(SimulatedBoard &selected) { board = &selected; }
    void SetSetup(const InstrumentSetup &value) { setup = value; }

    // Once: the next reply of the meter (meter true) or the source suffers it, then None.
    void SetFault(bool meter, InstrumentFault fault) { (meter ? meterFault : sourceFault) = fault; }

    // Commands and replies, newest last: "meter < READ?", "meter > +1.234E+00".
    const std::deque<QString> &Log() const { return log; }

private:
    // *IDN?, *CLS, *RST and SYST:ERR?, shared by both; nullopt in `handled` when not one of them.
    bool Common(const QString &header, std::deque<int> &errors, const QString &identity, std::optional<QString> &reply);
    void StepInput(double timeMs, double newTarget, bool newOutput);
    void Record(const char *who, const QString &line, const std::optional<QString> &reply);
    static void Spoil(InstrumentFault &fault, const QString &header, std::optional<QString> &reply);
    QString Reading(double timeMs);

    SimulatedBoard *board; // the board the meter's scanner has closed onto
    InstrumentSetup setup;
    std::mt19937 random;
    MeterFunction function = MeterFunction::None;
    double range = 10;
    double target = 0; // mV/V the source is set to (0 while its output is off)
    bool output = false;
    double stepFrom = 0;
    double stepAtMs = 0;
    std::deque<int> meterErrors;
    std::deque<int> sourceErrors;
    std::optional<double> lastReading;
    InstrumentFault meterFault = InstrumentFault::None;
    InstrumentFault sourceFault = InstrumentFault::None;
    std::deque<QString> log;
};

// The text of an error-queue entry: -113,"Undefined header".
QString ErrorEntry(int code);
