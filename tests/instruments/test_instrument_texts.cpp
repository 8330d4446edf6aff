// What the instruments' texts mean: addresses, numbers in replies, units and tovrin.ini's keys.
#include "InstrumentAddress.h"
#include "InstrumentSettings.h"
#include "Meter.h"
#include "ProfileFile.h"
#include "ScpiNumber.h"
#include "SettingsFolder.h"

#include <gtest/gtest.h>

#include <QLocale>

namespace {
struct AddressCase {
    const char *text;
    bool valid;
    InstrumentAddress::Kind kind = InstrumentAddress::Kind::Tcp;
    const char *host = "";
    int port = InstrumentAddress::DefaultTcpPort;
    int baud = InstrumentAddress::DefaultBaud;
};

class AddressText : public testing::TestWithParam<AddressCase> { };

// Checks each part of a parsed address, including those its form does not use: a serial address
// still carries the default TCP port.
TEST_P(AddressText, parsesBothFormsAndRefusesOthers)
{
    const AddressCase &c = GetParam();
    const auto address = InstrumentAddress::Parse(QString::fromUtf8(c.text));
    // An ASSERT and not an EXPECT, because the lines below read the parsed value and must not run
    // when there is none.
    ASSERT_EQ(address.has_value(), c.valid) << c.text;
    if (!c.valid)
        return;
    EXPECT_EQ(address->kind, c.kind);
    EXPECT_EQ(address->host, QString::fromUtf8(c.host));
    EXPECT_EQ(address->port, c.port);
    EXPECT_EQ(address->baud, c.baud);
    // The text written from an address must parse again and give the same text. It is not compared
    // with the input, which may have spaces around it or a scheme in capitals.
    EXPECT_EQ(InstrumentAddress::Parse(address->Text())->Text(), address->Text());
}

using K = InstrumentAddress::Kind;
// The accepted texts show that outer spaces and the case of the scheme do not matter and that an
// IPv6 host loses its brackets. The refused ones include port 0, port 70000 (above 65535), a
// missing host or device, a speed that is no number, an unknown option, and an address without a
// scheme.
INSTANTIATE_TEST_SUITE_P(Texts, AddressText,
    testing::Values(AddressCase{"tcp://192.0.2.7:5025", true, K::Tcp, "192.0.2.7", 5025},
        AddressCase{"tcp://meter.lab", true, K::Tcp, "meter.lab"},
        AddressCase{" TCP://127.0.0.1:6000 ", true, K::Tcp, "127.0.0.1", 6000},
        AddressCase{"tcp://[::1]:5030", true, K::Tcp, "::1", 5030},
        AddressCase{"serial:/dev/ttyUSB0?baud=115200", true, K::Serial, "/dev/ttyUSB0", 5025, 115200},
        AddressCase{"serial:COM3", true, K::Serial, "COM3"}, AddressCase{"tcp://host:0", false},
        AddressCase{"tcp://host:70000", false}, AddressCase{"tcp://host:port", false}, AddressCase{"tcp://", false},
        AddressCase{"serial:?baud=9600", false}, AddressCase{"serial:COM1?baud=fast", false},
        AddressCase{"serial:COM1?parity=none", false}, AddressCase{"192.0.2.7:5025", false}, AddressCase{"", false}));

// One reply and its reading. An overload is a valid reply without a usable number, so those rows
// expect the flag together with the value 0.
struct NumberCase {
    const char *text;
    bool valid;
    double value = 0;
    bool overload = false;
};

class ReplyNumber : public testing::TestWithParam<NumberCase> { };

TEST_P(ReplyNumber, readsInTheCLocaleWhateverTheDefault)
{
    // German writes the decimal point as a comma, so a parser that followed the default locale
    // would take "1,5" and stumble over "1.2345".
    QLocale::setDefault(QLocale(QLocale::German));
    const NumberCase &c = GetParam();
    const auto number = ScpiNumber::Parse(QString::fromUtf8(c.text));
    // The default locale belongs to the whole process. It is put back before the first ASSERT,
    // which could leave the function and pass German on to the tests that follow.
    QLocale::setDefault(QLocale::c());
    ASSERT_EQ(number.has_value(), c.valid) << c.text;
    if (!c.valid)
        return;
    EXPECT_EQ(number->overload, c.overload);
    EXPECT_DOUBLE_EQ(number->value, c.value);
}

// 9.8E37 is still a number, while 9.9E37, the value SCPI uses for infinity, is an overload with
// either sign, and so is anything larger such as 1E300. Commas are refused even where they could
// group thousands: "1,234" must not become 1234. A reply with a unit behind it is refused too.
INSTANTIATE_TEST_SUITE_P(Replies, ReplyNumber,
    testing::Values(NumberCase{"+1.234500E+00", true, 1.2345}, NumberCase{"-0.0042", true, -0.0042},
        NumberCase{" 5 ", true, 5}, NumberCase{"9.8E37", true, 9.8e37}, NumberCase{"9.9E37", true, 0, true},
        NumberCase{"-9.90000000E+37", true, 0, true}, NumberCase{"1E300", true, 0, true}, NumberCase{"1,5", false},
        NumberCase{"1,234", false}, NumberCase{"+1,234,567.5", false},
        NumberCase{"nan", false}, NumberCase{"", false}, NumberCase{"1.0 V", false}));

TEST(ScpiNumberFormat, usesAPointWhateverTheDefaultLocale)
{
    QLocale::setDefault(QLocale(QLocale::German));
    // Formatted while German is the default, where a locale-aware conversion would give "2,5", a
    // text that means something else in a command.
    const QString text = ScpiNumber::Format(2.5);
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(text, QStringLiteral("2.5"));
}

TEST(MeterUnitOf, mapsTheProductsUnitsToAFunctionAndScale)
{
    EXPECT_EQ(MeterUnit::Of(QStringLiteral("V"))->function, MeterUnit::Function::Voltage);
    EXPECT_EQ(MeterUnit::Of(QStringLiteral("mA"))->function, MeterUnit::Function::Current);
    // perBase tells how many of the product's units make one base unit: 1000 mA in an ampere, so a
    // reading of 0.012 A is 12 mA.
    EXPECT_EQ(MeterUnit::Of(QStringLiteral("mA"))->perBase, 1000.0);
    EXPECT_EQ(MeterUnit::Of(QStringLiteral(" mV "))->perBase, 1000.0);
    // A unit that is neither a voltage nor a current gives no result, and neither does an empty
    // one.
    EXPECT_FALSE(MeterUnit::Of(QStringLiteral("kg")));
    EXPECT_FALSE(MeterUnit::Of(QString()));
}

// An empty value is kept where empty has a meaning, as for Clear and Output, and replaced by the
// default where a command is required, as for ConfigureCurrent. A number out of range, such as a
// SettleLimit of -4, also falls back to its default.
TEST(InstrumentSettingsRead, takesEveryKeyAndKeepsDefaultsForMissingOrBadOnes)
{
    TestSupport::SettingsFolder folder({.local = QByteArray("[Meter]\r\n"
                                                            "Address=tcp://127.0.0.1:5025\r\n"
                                                            "TimeoutMs=1500\r\n"
                                                            "Read=MEAS?\r\n"
                                                            "Clear=\r\n"
                                                            "VoltageRange=1\r\n"
                                                            "SettleCount=5\r\n"
                                                            "SettleBand=0.01\r\n"
                                                            "SettleLimit=-4\r\n"
                                                            "ConfigureCurrent=\r\n"
                                                            "[Source]\r\n"
                                                            "Address=serial:/dev/ttyS1?baud=19200\r\n"
                                                            "Set=BRIDGE:RATIO {value}\r\n"
                                                            "Output=\r\n")});
    ASSERT_TRUE(folder.Valid());
    const InstrumentSettings s = InstrumentSettings::Read(ProfileFile(folder.LocalPath()));
    // Expected fallbacks are taken from a fresh object and not written as numbers, so the test
    // still holds when a default is changed.
    const MeterSettings defaults;
    EXPECT_EQ(s.meter.address, QStringLiteral("tcp://127.0.0.1:5025"));
    EXPECT_EQ(s.meter.timeoutMs, 1500);
    EXPECT_EQ(s.meter.read, QStringLiteral("MEAS?"));
    EXPECT_EQ(s.meter.clear, QString()); // empty: no clear before a retry
    EXPECT_EQ(s.meter.configureCurrent, defaults.configureCurrent); // a command cannot be empty
    EXPECT_EQ(s.meter.voltageRange, 1.0);
    EXPECT_EQ(s.meter.settleCount, 5);
    EXPECT_EQ(s.meter.settleBandPercent, 0.01);
    EXPECT_EQ(s.meter.settleLimitS, defaults.settleLimitS);
    // The address is kept as the text in the file, option included; taking it apart is left to
    // InstrumentAddress.
    EXPECT_EQ(s.source.address, QStringLiteral("serial:/dev/ttyS1?baud=19200"));
    EXPECT_EQ(s.source.set, QStringLiteral("BRIDGE:RATIO {value}"));
    EXPECT_EQ(s.source.output, QString());
    // Identify does not appear in the file, so it stands for the keys that are missing.
    EXPECT_EQ(s.source.identify, SourceSettings().identify);
}

// An empty address is how the settings say that there is no instrument.
TEST(InstrumentSettingsRead, noFileMeansNoInstruments)
{
    TestSupport::SettingsFolder folder;
    const InstrumentSettings s = InstrumentSettings::Read(ProfileFile(folder.LocalPath()));
    EXPECT_TRUE(s.meter.address.isEmpty());
    EXPECT_TRUE(s.source.address.isEmpty());
}
} // namespace
