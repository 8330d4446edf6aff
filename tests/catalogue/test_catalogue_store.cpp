/*
 * Checks how CatalogueStore lists, reads, writes and erases products in an ini-style file, where a
 * section is a product and its keys are the fields. The fixture gives a test its own temporary
 * folder and a ProfileFile on a path in it. Tests either write raw bytes and read a product back,
 * or store a product and compare the bytes, so both directions are tied to the file format. The
 * decimal separator is state shared by the whole process and affects reading and writing alike.
 */
#include "FileBytes.h"
#include "AppError.h"
#include "CatalogueStore.h"
#include "NumberText.h"
#include "ProfileFile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

// Readable failures.
void PrintTo(const TProduct &p, std::ostream *os)
{
    *os << p.Model.toStdString() << " {" << p.Name.toStdString() << ", " << p.MeasureUnit.toStdString() << ", "
        << p.OutputLow << ", " << p.OutputHigh << ", " << p.ExcitedVoltage << ", " << p.InputSpan << ", " << p.InputZero
        << ", " << p.PlusFactor << ", " << p.TimesFactor << ", " << int(p.InputPolarity) << ", " << int(p.DoutMode)
        << "}";
}

namespace {

// What ReadProduct returns when section or key is absent; the fields not set here keep the initial
// values of TProduct. The model is the one asked for, not something read from the file.
TProduct defaults(const QString &model)
{
    TProduct p;
    p.Model = model;
    p.OutputHigh = 5;
    p.ExcitedVoltage = 5;
    p.InputSpan = 2;
    p.TimesFactor = 1;
    return p;
}

// Differs from the defaults in the fields it sets, so a key lost on writing or reading breaks the
// round trip. The name needs non-ASCII text, and 0.00001 forces the exponent form.
TProduct sample(const QString &model)
{
    TProduct p;
    p.Model = model;
    p.Name = QStringLiteral("称重放大板 4-20mA");
    p.MeasureUnit = QStringLiteral("mA");
    p.OutputLow = 4;
    p.OutputHigh = 20;
    p.ExcitedVoltage = 10;
    p.InputSpan = 2.5;
    p.InputZero = 0.00001;
    p.PlusFactor = -0.25;
    p.TimesFactor = 0.25;
    p.InputPolarity = 1;
    p.DoutMode = 1;
    return p;
}

class CatalogueStoreTest : public ::testing::Test {
protected:
    // Resets the process-wide separator before each test, since one test changes it to a comma and
    // may stop early.
    void SetUp() override { NumberText::SetDecimalSeparator(u'.'); }

    // The declaration order matters: path is built from dir, and file from path. Destruction runs
    // in reverse, so the folder is removed last.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("Products.dbs"));
    ProfileFile file{path};
};

TEST_F(CatalogueStoreTest, missingFileIsAnEmptyCatalogue)
{
    EXPECT_TRUE(CatalogueStore::ListProducts(file).isEmpty());
    EXPECT_EQ(CatalogueStore::ReadProduct(file, "A1"), defaults("A1"));
    // Reading must not create the file as a side effect.
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(CatalogueStoreTest, sectionWithoutKeysReadsTheDefaults)
{
    writeBytes(path, "[A1]\n");
    EXPECT_EQ(CatalogueStore::ReadProduct(file, "a1"), defaults("a1"));
}

struct KeyCase {
    const char *name;
    const char *line;
    // A function rather than a product, so the expected value is built when the test runs, not
    // during static initialization. The lambdas in the table capture nothing and therefore convert
    // to this pointer.
    TProduct (*expected)();
};

TProduct withOutputHigh(double v)
{
    TProduct p = defaults("M");
    p.OutputHigh = v;
    return p;
}

// A value that can't be used falls back to the default and is not an error. The 257 row guards the
// order of the checks: its low byte is 1, so narrowing before the range check would accept it as a
// valid mode.
const KeyCase keyCases[] = {
    {"numberWithLettersReadsDefault", "OutputHigh=abc", [] { return defaults("M"); }},
    {"emptyNumberReadsDefault", "OutputHigh=", [] { return defaults("M"); }},
    {"numberWithBlanksIsRead", "OutputHigh=  7.5  ", [] { return withOutputHigh(7.5); }},
    {"commaUnderPointSeparatorReadsDefault", "OutputHigh=2,5", [] { return defaults("M"); }},
    {"exponentFormIsRead", "OutputHigh=1E-5", [] { return withOutputHigh(1e-5); }},
    {"hexPolarityIsRead", "InputPolarity=0x1",
        [] {
            TProduct p = defaults("M");
            p.InputPolarity = 1;
            return p;
        }},
    {"wordAsDoutModeReadsZero", "DoutMode=VCLAMP", [] { return defaults("M"); }},
    {"polarityOutOfRangeReadsZero", "InputPolarity=2", [] { return defaults("M"); }},
    {"doutModeWithLowByteOneReadsZero", "DoutMode=257", [] { return defaults("M"); }},
    {"negativePolarityReadsZero", "InputPolarity=-1", [] { return defaults("M"); }},
    {"unknownKeyIsIgnored", "Colour=red", [] { return defaults("M"); }},
    {"textIsReadAsItStands", "Name=Load cell \"L1\"",
        [] {
            TProduct p = defaults("M");
            p.Name = QStringLiteral("Load cell \"L1\"");
            return p;
        }},
};

// Uses WithParamInterface because CatalogueStoreTest already derives from Test; TestWithParam
// would bring in a second Test base.
class ReadProductKey : public CatalogueStoreTest, public ::testing::WithParamInterface<KeyCase> { };

TEST_P(ReadProductKey, valueOrDefault)
{
    writeBytes(path, QByteArray("[M]\n") + GetParam().line + "\n");
    EXPECT_EQ(CatalogueStore::ReadProduct(file, "M"), GetParam().expected());
}

INSTANTIATE_TEST_SUITE_P(Table, ReadProductKey, ::testing::ValuesIn(keyCases),
    [](const auto &info) { return std::string(info.param.name); });

// Fixes the exact bytes of a new section: key order, line ends, UTF-8 text and the number form,
// with 0.00001 written as 1E-5.
TEST_F(CatalogueStoreTest, newProductIsWrittenInKeyOrder)
{
    CatalogueStore::WriteProduct(file, sample("LC-420"));
    EXPECT_EQ(readBytes(path),
        QByteArray("[LC-420]\n"
                   "Name=称重放大板 4-20mA\n"
                   "MeasureUnit=mA\n"
                   "InputPolarity=1\n"
                   "DoutMode=1\n"
                   "OutputLow=4\n"
                   "OutputHigh=20\n"
                   "ExcitedVoltage=10\n"
                   "InputSpan=2.5\n"
                   "InputZero=1E-5\n"
                   "PlusFactor=-0.25\n"
                   "TimesFactor=0.25\n"));
    EXPECT_EQ(CatalogueStore::ReadProduct(file, "LC-420"), sample("LC-420"));
}

TEST_F(CatalogueStoreTest, numbersFollowTheRegionalSeparator)
{
    NumberText::SetDecimalSeparator(u',');
    CatalogueStore::WriteProduct(file, sample("C"));
    EXPECT_TRUE(readBytes(path).contains("\nInputSpan=2,5\n"));
    EXPECT_EQ(CatalogueStore::ReadProduct(file, "C"), sample("C"));
    NumberText::SetDecimalSeparator(u'.');
    // With the point back in force the stored text no longer parses, so the default span of 2 is
    // returned instead of 2.5.
    EXPECT_EQ(CatalogueStore::ReadProduct(file, "C").InputSpan, 2); // "2,5" is no number now
}

// The section is found without regard to case and keeps its header. Existing keys change in place,
// an unknown key such as Note survives, and missing keys are added at the end of the section,
// before [Last].
TEST_F(CatalogueStoreTest, writingLowerCaseModelReplacesValuesOfExistingSection)
{
    writeBytes(path, "[First]\nName=1\n[ABC]\nName=old\nOutputHigh=9\nNote=kept\n[Last]\nName=3\n");
    CatalogueStore::WriteProduct(file, sample("abc"));
    const QByteArray bytes = readBytes(path);
    EXPECT_TRUE(bytes.startsWith("[First]\nName=1\n[ABC]\nName=称重放大板 4-20mA\nOutputHigh=20\nNote=kept\n"));
    EXPECT_TRUE(bytes.endsWith("TimesFactor=0.25\n[Last]\nName=3\n"));
    EXPECT_EQ(CatalogueStore::ListProducts(file), QStringList({"First", "ABC", "Last"}));
    // Equality includes Model, which follows the spelling of the request, hence sample("ABC")
    // although "abc" was written.
    EXPECT_EQ(CatalogueStore::ReadProduct(file, "ABC"), sample("ABC"));
}

TEST_F(CatalogueStoreTest, newProductIsLastAndEditedProductKeepsItsPlace)
{
    CatalogueStore::WriteProduct(file, sample("B"));
    CatalogueStore::WriteProduct(file, sample("A"));
    CatalogueStore::WriteProduct(file, sample("C"));
    EXPECT_EQ(CatalogueStore::ListProducts(file), QStringList({"B", "A", "C"}));

    // Lower case again, so the edit must find section A and not append a fourth product.
    TProduct edited = sample("a");
    edited.OutputHigh = 10;
    CatalogueStore::WriteProduct(file, edited);
    EXPECT_EQ(CatalogueStore::ListProducts(file), QStringList({"B", "A", "C"}));
    EXPECT_EQ(CatalogueStore::ReadProduct(file, "A").OutputHigh, 10);
}

TEST_F(CatalogueStoreTest, erasedProductLeavesTheOthers)
{
    CatalogueStore::WriteProduct(file, sample("A"));
    CatalogueStore::WriteProduct(file, sample("B"));
    // Erasing ignores case as well.
    CatalogueStore::EraseProduct(file, "a");
    EXPECT_EQ(CatalogueStore::ListProducts(file), QStringList({"B"}));
    EXPECT_EQ(CatalogueStore::ReadProduct(file, "A"), defaults("A"));
    EXPECT_EQ(CatalogueStore::ReadProduct(file, "B"), sample("B"));
}

TEST_F(CatalogueStoreTest, refusedWriteThrowsAndKeepsTheFile)
{
    // The temporary sibling of a 250-character name cannot be created.
    const QString longPath = dir.filePath(QString(250, u'c'));
    const QByteArray before = "[A]\nName=old\n";
    // The long name itself is valid, so the file can be prepared here; only the longer name of the
    // temporary file is beyond the usual 255-byte limit.
    writeBytes(longPath, before);
    ProfileFile refusing(longPath);
    EXPECT_THROW(CatalogueStore::WriteProduct(refusing, sample("A")), FileWriteError);
    EXPECT_THROW(CatalogueStore::EraseProduct(refusing, "A"), FileWriteError);
    // The new content goes to the temporary file first, so a failure there leaves the catalogue
    // byte for byte as it was.
    EXPECT_EQ(readBytes(longPath), before);
}

} // namespace
