// Instruments by their identity, and the register of references in tovrin.ini: which may be used
// on a given day, which is refused with its serial and date, and which is near its due date.
#include "InstrumentIdentity.h"
#include "ProfileFile.h"
#include "ReferenceRegister.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Feeds answer strings to the identity parser and small ini texts to the reference register, and
// checks what comes back. The register cases pass through the fixture, which writes the ini text
// to a real file and reads it through ProfileFile. Parsed identities then go into Check together
// with a day the test chooses, so no result depends on the clock. The states are compared exactly,
// the messages only by the words they must contain.
struct IdentityCase {
    const char *name;
    const char *answer;
    const char *maker, *model, *serial, *firmware;
};

class IdentityTable : public testing::TestWithParam<IdentityCase> { };

TEST_P(IdentityTable, splitsTheFourFields)
{
    const IdentityCase &c = GetParam();
    const InstrumentIdentity id = InstrumentIdentity::Parse(QString::fromUtf8(c.answer));
    EXPECT_EQ(id.maker.toStdString(), c.maker);
    EXPECT_EQ(id.model.toStdString(), c.model);
    EXPECT_EQ(id.serial.toStdString(), c.serial);
    EXPECT_EQ(id.firmware.toStdString(), c.firmware);
}

// Only the first three commas separate fields, so "1.2,build 9" stays whole as firmware. A serial
// of "0" comes back empty, and an answer without commas becomes the maker alone. GoogleTest builds
// test names from the case names: keep them unique, with letters and digits only.
INSTANTIATE_TEST_SUITE_P(Answers, IdentityTable,
    testing::Values(
        IdentityCase{"fourFields", "Keysight Technologies,34465A,MY12345678,A.03.01-02.40-03.01-00.52-04-03\n",
            "Keysight Technologies", "34465A", "MY12345678", "A.03.01-02.40-03.01-00.52-04-03"},
        IdentityCase{"blanksAroundFields", " TOVRIN , SIM-DMM , SIM-DMM-0001 , 1.0 ", "TOVRIN", "SIM-DMM",
            "SIM-DMM-0001", "1.0"},
        IdentityCase{"commasInTheFirmware", "ACME,BR-1,77,1.2,build 9", "ACME", "BR-1", "77", "1.2,build 9"},
        IdentityCase{"zeroIsNoSerial", "ACME,BR-1,0,1.2", "ACME", "BR-1", "", "1.2"},
        IdentityCase{"tooFewFields", "ACME DMM", "ACME DMM", "", "", ""}),
    [](const testing::TestParamInfo<IdentityCase> &info) { return std::string(info.param.name); });

class Register : public testing::Test {
protected:
    // Each call overwrites the same file, so a test may read several texts in turn. The open is
    // checked with EXPECT because ASSERT cannot be used in a function that returns a value.
    ReferenceRegister Read(const QByteArray &ini)
    {
        const QString path = dir.filePath(QStringLiteral("tovrin.ini"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(ini);
        // Closing flushes the buffered text to disk before ProfileFile opens the path.
        file.close();
        return ReferenceRegister::Read(ProfileFile(path).Read());
    }

    QTemporaryDir dir;
};

// [Line] must stay ahead of the first [Reference ...] section: a later test cuts the text there to
// put in its own warning days.
const QByteArray Ini =
    "[Line]\nWarnDaysBeforeDue=30\n"
    "[Reference MY1]\nCertificate=LAB-1\nDue=2027-03-31\nReadingPct=0.0035\nRangePct=0.0005\n"
    "[Reference BR7]\nCertificate=LAB-7\nDue=2027-03-31\nReadingPct=0.002\nRangePct=0.0005\n"
    "[Reference NODATE]\nCertificate=LAB-9\nReadingPct=0.01\nRangePct=0\n"
    "[Reference EXTENDED]\nCertificate=LAB-5\nDue=2099-12-31 extended\nReadingPct=0.01\nRangePct=0\n";

// 105 days before the due date 2027-03-31, so outside the 30 warning days.
const QDate Today(2026, 12, 16);

InstrumentIdentity Id(const char *serial)
{
    return InstrumentIdentity::Parse(QStringLiteral("ACME,X1,%1,1.0").arg(QLatin1String(serial)));
}

struct CheckCase {
    const char *name;
    const char *serial;
    bool rangeKnown;
    QDate today;
    ReferenceState state;
    std::vector<const char *> says; // words of the text
};

// Register is already a testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class RegisterChecks : public Register, public testing::WithParamInterface<CheckCase> { };

TEST_P(RegisterChecks, tellTheStateWithSerialAndDate)
{
    const CheckCase &c = GetParam();
    const ReferenceCheck check = Read(Ini).Check(Id(c.serial), QStringLiteral("meter"), c.today, c.rangeKnown);
    EXPECT_EQ(check.state, c.state) << check.text.toStdString();
    for (const char *word : c.says)
        EXPECT_TRUE(check.text.contains(QLatin1String(word))) << check.text.toStdString() << " lacks " << word;
}

// The warning limit is inclusive: from 2027-03-01 to 2027-03-31 is 30 days and warns, from
// 2027-02-28 it is 31 and does not. BR7 has a complete entry and is Incomplete only because
// rangeKnown is false.
INSTANTIATE_TEST_SUITE_P(States, RegisterChecks,
    testing::Values(CheckCase{"valid", "MY1", true, Today, ReferenceState::Valid, {"MY1", "LAB-1", "2027-03-31"}},
        CheckCase{"unknown", "XX9", true, Today, ReferenceState::Unknown, {"XX9", "2026-12-16", "[Reference XX9]"}},
        CheckCase{"pastDue", "MY1", true, QDate(2027, 4, 2), ReferenceState::PastDue,
            {"MY1", "due for calibration on 2027-03-31", "2 day(s)", "2027-04-02", "may not be used"}},
        CheckCase{"onItsDueDayStillUsable", "MY1", true, QDate(2027, 3, 31), ReferenceState::DueSoon, {"0 day(s)"}},
        CheckCase{"warnedThirtyDaysBefore", "MY1", true, QDate(2027, 3, 1), ReferenceState::DueSoon, {"30 day(s)"}},
        CheckCase{"notWarnedThirtyOneDaysBefore", "MY1", true, QDate(2027, 2, 28), ReferenceState::Valid, {"MY1"}},
        CheckCase{
            "sourceWithoutItsRange", "BR7", false, Today, ReferenceState::Incomplete, {"[Reference BR7]", "Range"}},
        CheckCase{"noDueDate", "NODATE", true, Today, ReferenceState::Incomplete, {"Due"}},
        // Text after the date is no date: not read as its beginning.
        CheckCase{"dueDateWithTextAfterIt", "EXTENDED", true, Today, ReferenceState::Incomplete, {"Due"}}),
    [](const testing::TestParamInfo<CheckCase> &info) { return std::string(info.param.name); });

TEST_F(Register, anInstrumentWithoutSerialIsNotFound)
{
    // The serial "0" is parsed as empty, so the state is the same as for an unlisted serial but
    // the text differs.
    const ReferenceCheck check = Read(Ini).Check(
        InstrumentIdentity::Parse(QStringLiteral("ACME,X1,0,1.0")), QStringLiteral("meter"), Today, true);
    EXPECT_EQ(check.state, ReferenceState::Unknown);
    EXPECT_TRUE(check.text.contains(QLatin1String("no serial"))) << check.text.toStdString();
}

TEST_F(Register, warnDaysAndAccuracyComeFromTheFile)
{
    // Replaces the [Line] section. With 90 days, 2027-01-01 is 89 days before the due date and
    // warns; with 30 it would not.
    const ReferenceRegister r = Read("[Line]\nWarnDaysBeforeDue=90\n" + Ini.mid(Ini.indexOf("[Reference")));
    EXPECT_EQ(r.WarnDays(), 90);
    EXPECT_EQ(r.Check(Id("MY1"), QStringLiteral("meter"), QDate(2027, 1, 1), true).state, ReferenceState::DueSoon);
    const Uncertainty::Accuracy a = r.Find(QStringLiteral("MY1"))->Accuracy(10);
    // Percent of reading plus percent of range: 0.000175 + 0.00005 = 0.000225 for a reading of 5
    // on range 10.
    EXPECT_DOUBLE_EQ(a.HalfWidth(5), 5 * 0.0035 / 100 + 10 * 0.0005 / 100);
    EXPECT_EQ(Read("").WarnDays(), ReferenceRegister::DefaultWarnDays);
}

} // namespace
