// The simulated meter and bridge source as a model: their SCPI subset, the lag and the noise.
#include "SimulatedInstruments.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <cmath>
#include <numeric>
#include <vector>

namespace {
// A missing or unparsable reply records a failure without ending the test and gives 0, so the
// caller's own comparison still runs.
double Value(const std::optional<QString> &reply)
{
    bool ok = false;
    const double value = reply ? QLocale::c().toDouble(*reply, &ok) : 0.0;
    EXPECT_TRUE(ok) << (reply ? qPrintable(*reply) : "no reply");
    return value;
}

// Without noise a reading can be held against the board's model almost exactly. Only the settling
// test passes a time other than 0.
InstrumentSetup Quiet(double settlingMs = 0, QString unit = QStringLiteral("V"))
{
    InstrumentSetup setup;
    setup.settlingMs = settlingMs;
    setup.noisePpm = 0;
    setup.unit = std::move(unit);
    return setup;
}

SimulatedBoard OffBoard()
{
    SimulatedBoard board;
    AnalogSetup analog;
    analog.gainError = 0.015;
    analog.offsetMv = 5;
    analog.timesFactor = 0.25; // 1 V of the amplifier per 4 units, as on a 4-20 mA board
    board.SetAnalog(analog);
    return board;
}

struct UnknownCase {
    const char *line;
    bool meter;
};

class UnknownCommand : public testing::TestWithParam<UnknownCase> { };

// A refused line gives no reply, hence EXPECT_FALSE on the optional. Its error waits with the
// instrument the line was sent to; the first SYST:ERR? takes it out and the second finds nothing
// left.
TEST_P(UnknownCommand, leavesMinus113InTheErrorQueueThenNoError)
{
    SimulatedBoard board;
    SimulatedInstruments instruments(board, Quiet());
    const auto send = [&](const QString &line) {
        return GetParam().meter ? instruments.MeterCommand(line, 0) : instruments.SourceCommand(line, 0);
    };
    EXPECT_FALSE(send(QString::fromLatin1(GetParam().line)));
    EXPECT_EQ(send(QStringLiteral("SYST:ERR?")), QStringLiteral("-113,\"Undefined header\""));
    EXPECT_EQ(send(QStringLiteral("SYST:ERR?")), QStringLiteral("+0,\"No error\""));
}

INSTANTIATE_TEST_SUITE_P(Lines, UnknownCommand,
    testing::Values(UnknownCase{"FOO", true}, UnknownCase{"CONF:RES 100", true}, UnknownCase{"READ", true},
        UnknownCase{"MEAS:VOLT:DC?", true}, UnknownCase{"SOUR:BRID 1", true}, UnknownCase{"READ?", false},
        UnknownCase{"SOUR:VOLT 1", false}, UnknownCase{"", false}));

struct ReadingCase {
    const char *name;
    const char *unit; // the board's
    std::vector<const char *> sourceCommands;
    const char *configure;
    double input; // mV/V the board sees
    // With 1000, a board reading of 20 mA becomes the 0.02 A that the meter replies.
    double perBase; // product units per V or A; 0: the meter measures the wrong quantity
};

class MeterReading : public testing::TestWithParam<ReadingCase> { };

// The expected value comes from the board's own model. The source's output starts off, so a case
// without OUTP ON expects the reading for 0 mV/V, which is whatever the model gives there and not
// a plain 0.
TEST_P(MeterReading, isTheBoardsOutputForTheSourcesInput)
{
    const ReadingCase &c = GetParam();
    SimulatedBoard board = OffBoard();
    SimulatedInstruments instruments(board, Quiet(0, QString::fromLatin1(c.unit)));
    for (const char *command : c.sourceCommands)
        instruments.SourceCommand(QString::fromLatin1(command), 0);
    instruments.MeterCommand(QString::fromLatin1(c.configure), 0);
    // The test for perBase > 0 also avoids a division by zero. An expected 0 makes the tolerance
    // below 0 too, so the reply must then parse to exactly 0.
    const double expected = c.perBase > 0 ? board.MeterReading(c.input) / c.perBase : 0.0;
    // Replies carry ten significant digits.
    EXPECT_NEAR(Value(instruments.MeterCommand(QStringLiteral("READ?"), 10)), expected, 1e-9 * std::fabs(expected));
}

INSTANTIATE_TEST_SUITE_P(Setups, MeterReading,
    testing::Values(ReadingCase{"volts", "V", {"SOUR:BRID 1.5", "OUTP ON"}, "CONF:VOLT:DC 10", 1.5, 1},
        ReadingCase{"amperesOfAMilliampereBoard", "mA", {"SOUR:BRID 2", "OUTP 1"}, "CONF:CURR:DC 0.1", 2, 1000},
        ReadingCase{"sourceOutputOffAppliesNothing", "mA", {"SOUR:BRID 2"}, "CONF:CURR:DC 0.1", 0, 1000},
        ReadingCase{"sourceSwitchedOffAgain", "V", {"SOUR:BRID 2", "OUTP ON", "OUTP OFF"}, "CONF:VOLT:DC 10", 0, 1},
        ReadingCase{"currentOfAVoltageOutputIsNothing", "V", {"SOUR:BRID 1.5", "OUTP ON"}, "CONF:CURR:DC 0.1", 0, 0}),
    [](const testing::TestParamInfo<ReadingCase> &info) { return std::string(info.param.name); });

// The output is on from time 0 and the step to 2 mV/V comes at 1000 ms, so the three checks look
// at the meter 0, 100 and 400 ms after the step.
TEST(SimulatedMeter, stepSettlesWithinTheConfiguredTime)
{
    SimulatedBoard board = OffBoard();
    SimulatedInstruments instruments(board, Quiet(400, QStringLiteral("mA")));
    instruments.MeterCommand(QStringLiteral("CONF:CURR:DC 0.1"), 0);
    instruments.SourceCommand(QStringLiteral("OUTP ON"), 0);
    instruments.SourceCommand(QStringLiteral("SOUR:BRID 2"), 1000);
    const double from = board.MeterReading(0) / 1000;
    const double to = board.MeterReading(2) / 1000;
    const double step = std::fabs(to - from);
    // The limits below are fractions of the step and mean nothing without one, so the test ends
    // here if it is too small.
    ASSERT_GT(step, 1e-4);
    EXPECT_NEAR(instruments.MeterTrueValue(1000), from, 1e-12);
    // An exponential approach with 1e-6 of the step left after 400 ms has 1e-6 to the power 0.25,
    // about 3.2 %, left after 100 ms. The 1 % limit catches a meter that jumps to the new value at
    // once.
    EXPECT_GT(std::fabs(instruments.MeterTrueValue(1100) - to), step * 0.01); // a quarter of the way
    EXPECT_LT(std::fabs(instruments.MeterTrueValue(1400) - to), step * 1.01e-6);
}

// For independent, normally distributed noise of 10 µA, the mean of 1000 readings scatters by
// about 10 / sqrt(1000) = 0.32 µA and their standard deviation by about 10 / sqrt(2000) = 0.22 µA.
// The limits of 2 µA and 1.5 µA are some six times wider, so chance should hardly fail the test.
TEST(SimulatedMeter, noiseHasTheConfiguredSpread)
{
    SimulatedBoard board = OffBoard();
    InstrumentSetup setup = Quiet(0, QStringLiteral("mA"));
    setup.noisePpm = 100; // of a 0.1 A range: 10 µA
    SimulatedInstruments instruments(board, setup);
    instruments.MeterCommand(QStringLiteral("CONF:CURR:DC 0.1"), 0);
    std::vector<double> readings;
    for (int i = 0; i < 1000; ++i)
        readings.push_back(Value(instruments.MeterCommand(QStringLiteral("READ?"), i)));
    const double mean = std::accumulate(readings.begin(), readings.end(), 0.0) / readings.size();
    double squares = 0;
    for (double r : readings)
        squares += (r - mean) * (r - mean);
    const double sd = std::sqrt(squares / (readings.size() - 1));
    EXPECT_NEAR(sd, 10e-6, 1.5e-6);
    EXPECT_NEAR(mean, board.MeterReading(0) / 1000, 2e-6);
}

// An overload is still a reply that parses as a number, 9.9E+37, so a caller has to look for that
// value. LastReading is empty then and does not pass it on.
TEST(SimulatedMeter, valueBeyondTheRangeIsAnOverload)
{
    SimulatedBoard board = OffBoard();
    SimulatedInstruments instruments(board, Quiet(0, QStringLiteral("mA")));
    instruments.MeterCommand(QStringLiteral("CONF:CURR:DC 1e-6"), 0);
    EXPECT_EQ(instruments.MeterCommand(QStringLiteral("READ?"), 0), QStringLiteral("+9.900000000E+37"));
    EXPECT_FALSE(instruments.LastReading());
}

// One value is negative and the other is no number, yet both give -222 and not -113, since the
// headers are known. Each instrument reports its own error, and the refused CONF leaves the meter
// without a function.
TEST(SimulatedInstrumentsErrors, badNumbersAreOutOfRange)
{
    SimulatedBoard board;
    SimulatedInstruments instruments(board, Quiet());
    instruments.MeterCommand(QStringLiteral("CONF:VOLT:DC -1"), 0);
    instruments.SourceCommand(QStringLiteral("SOUR:BRID many"), 0);
    EXPECT_EQ(instruments.MeterCommand(QStringLiteral("SYST:ERR?"), 0), QStringLiteral("-222,\"Data out of range\""));
    EXPECT_EQ(instruments.SourceCommand(QStringLiteral("SYST:ERR?"), 0), QStringLiteral("-222,\"Data out of range\""));
    EXPECT_EQ(instruments.Function(), SimulatedInstruments::MeterFunction::None);
}

struct FaultCase {
    const char *name;
    bool meter;
    InstrumentFault fault;
    const char *untouched; // a query the fault lets pass; empty: none
    const char *spoiled; // the query whose reply it spoils
    std::optional<QString> reply;
};

class InstrumentFaultOnce : public testing::TestWithParam<FaultCase> { };

// The fault is set once and must hit one reply. Had the untouched query used it up, its two
// replies would differ. The spoiled query then goes out twice: the first reply must be the faulty
// one, the second anything else.
TEST_P(InstrumentFaultOnce, spoilsOneReplyThenTheInstrumentIsHealthy)
{
    const FaultCase &c = GetParam();
    SimulatedBoard board;
    SimulatedInstruments instruments(board, Quiet());
    const auto send = [&](const char *line) {
        const QString text = QString::fromLatin1(line);
        return c.meter ? instruments.MeterCommand(text, 0) : instruments.SourceCommand(text, 0);
    };
    instruments.SetFault(c.meter, c.fault);
    // An empty string starts with its terminating zero, so a case without such a query skips this.
    if (*c.untouched) {
        EXPECT_EQ(send(c.untouched), send(c.untouched));
    }
    EXPECT_EQ(send(c.spoiled), c.reply);
    EXPECT_NE(send(c.spoiled), c.reply);
}

INSTANTIATE_TEST_SUITE_P(Faults, InstrumentFaultOnce,
    testing::Values(FaultCase{"meterNoReply", true, InstrumentFault::NoReply, "", "READ?", std::nullopt},
        FaultCase{
            "sourceGarbage", false, InstrumentFault::Garbage, "OUTP ON", "*IDN?", QStringLiteral("#\x7f?garbage")},
        FaultCase{"overloadWaitsForAReading", true, InstrumentFault::Overload, "*IDN?", "READ?",
            QStringLiteral("+9.900000000E+37")}),
    [](const testing::TestParamInfo<FaultCase> &info) { return std::string(info.param.name); });

TEST(InstrumentFaultNames, parseAsTheConsoleTakesThem)
{
    InstrumentFault fault{};
    EXPECT_TRUE(ParseInstrumentFault(QStringLiteral("NoReply"), fault));
    EXPECT_EQ(fault, InstrumentFault::NoReply);
    EXPECT_FALSE(ParseInstrumentFault(QStringLiteral("late"), fault));
}

// Both instruments write to one log, with < for a line taken in and > for a reply. SOUR:BRID 1 has
// no reply to log, so two calls make three entries.
TEST(SimulatedInstrumentsLog, keepsCommandsAndRepliesNewestLast)
{
    SimulatedBoard board;
    SimulatedInstruments instruments(board, Quiet());
    instruments.SourceCommand(QStringLiteral("SOUR:BRID 1"), 0);
    instruments.MeterCommand(QStringLiteral("*IDN?"), 0);
    ASSERT_EQ(instruments.Log().size(), 3u);
    EXPECT_EQ(instruments.Log()[0], QStringLiteral("source < SOUR:BRID 1"));
    EXPECT_EQ(instruments.Log()[1], QStringLiteral("meter < *IDN?"));
    EXPECT_TRUE(instruments.Log()[2].startsWith(QStringLiteral("meter > TOVRIN,SIM-DMM,")));
}
} // namespace
