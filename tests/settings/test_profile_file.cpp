/*
 * Runs ProfileFile against real files in a temporary folder and compares the values it reads, or
 * every byte it leaves behind, with what a hand-written case expects. Most cases sit in tables: a
 * struct describes one case, a fixture class takes it as parameter, one TEST_P body runs it and
 * INSTANTIATE_TEST_SUITE_P feeds the table in. Tests write through writeBytes behind the object's
 * back, so the file on disk is the only state that object and test share. Later groups cover
 * per-line text encodings, batches of keys, noticing changed files, reading time and writes that
 * must fail without touching the file.
 */
#include "FileBytes.h"
#include "AppError.h"
#include "ProfileFile.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unistd.h>

namespace {

// Gives the GBK bytes of a UTF-8 literal, so that a test can show readable text where the file
// must hold legacy bytes. It needs a Qt that knows the GBK codec.
QByteArray gbk(const char *utf8)
{
    QStringEncoder encoder("GBK");
    // encode() gives a lazy result that refers to the encoder; the QByteArray return type makes
    // the conversion happen while the local encoder still exists.
    return encoder.encode(QString::fromUtf8(utf8));
}

// Each test gets a fresh folder, removed with the fixture. The file itself does not exist until a
// test writes it, which the missing-file tests rely on.
class ProfileFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Initialised from dir, so it has to stay declared after it.
    QString path = dir.filePath(QStringLiteral("Products.dbs"));

    // Puts the bytes on disk first and then returns an object for the same path. Tests can go on
    // changing the file through path while they hold the object.
    ProfileFile fileWith(const QByteArray &bytes)
    {
        writeBytes(path, bytes);
        return ProfileFile(path);
    }
};

// ---- reading text values ----

struct ReadCase {
    // Becomes part of the test's name, so it must be unique in its table and hold only letters,
    // digits and underscores.
    const char *name;
    // The whole file as a zero-terminated string: a case cannot contain a zero byte.
    const char *file;
    const char *section;
    const char *key;
    const char *expected; // the default is "<default>"
};

class ReadString : public ProfileFileTest, public ::testing::WithParamInterface<ReadCase> { };

// One read per case through a const object. Names and expected text go through fromUtf8, so the
// table may hold non-ASCII text.
TEST_P(ReadString, readsWhatTheProfileFunctionsRead)
{
    const ReadCase &c = GetParam();
    const ProfileFile file = fileWith(c.file);
    // The odd default tells a missing key from a present but empty one: "Model=" must give "",
    // while a missing "Port" gives "<default>".
    EXPECT_EQ(file.ReadString(QString::fromUtf8(c.section), QString::fromUtf8(c.key), QStringLiteral("<default>")),
        QString::fromUtf8(c.expected));
}

// Names match without case and with outer blanks removed, so "\t Model  =  A 1 \t" gives "A 1"
// with its inner blank kept. The first of duplicate sections or keys counts, and a line without
// '=' is passed over: "K" followed by "K=x" reads as "x". One pair of matching quotes is dropped,
// a single quote stays part of the value.
const ReadCase readCases[] = {
    {"namesMatchWithoutCase", "[System]\nModel=A1\n", "SYSTEM", "model", "A1"},
    {"missingSectionReadsDefault", "[System]\nModel=A1\n", "Other", "Model", "<default>"},
    {"missingKeyReadsDefault", "[System]\nModel=A1\n", "System", "Port", "<default>"},
    {"emptyFileReadsDefault", "", "System", "Model", "<default>"},
    {"presentEmptyValueIsEmpty", "[System]\nModel=\n", "System", "Model", ""},
    {"blanksAroundNamesAndValuesAreTrimmed", "  [ System ]  \n\t Model  =  A 1 \t\n", "System", "Model", "A 1"},
    {"firstOfDuplicateSectionsWins", "[S]\nK=first\n[s]\nK=second\n", "S", "K", "first"},
    {"firstOfDuplicateKeysWins", "[S]\nK=first\nk=second\n", "S", "K", "first"},
    {"keyOfLaterSectionIsNotSeen", "[A]\n[B]\nK=b\n", "A", "K", "<default>"},
    {"keyBeforeAnySectionIsNotSeen", "K=x\n[A]\n", "A", "K", "<default>"},
    {"lineWithoutEqualsIsIgnored", "[S]\nK\nK=x\n", "S", "K", "x"},
    {"commentLineIsNotAKey", "[S]\n;K=c\nK=x\n", "S", "K", "x"},
    {"onlyFirstEqualsSplits", "[S]\nK=a=b\n", "S", "K", "a=b"},
    {"matchingQuotesAreDropped", "[S]\nK=\"a b\"\nL='c'\n", "S", "K", "a b"},
    {"unmatchedQuoteIsKept", "[S]\nK=\"a b\n", "S", "K", "\"a b"},
    {"crlfLineEndsAreNotPartOfValue", "[S]\r\nK=v\r\n", "S", "K", "v"},
    {"lastLineWithoutLineEnd", "[S]\nK=v", "S", "K", "v"},
    {"utf8TextIsRead", "[S]\nName=称重放大板\n", "S", "Name", "称重放大板"},
    {"utf8BomIsSkipped", "\xEF\xBB\xBF[S]\nK=v\n", "s", "k", "v"},
    {"headerWithoutCloseBracketIsNoSection", "[S\nK=v\n", "S", "K", "<default>"},
};

INSTANTIATE_TEST_SUITE_P(
    Table, ReadString, ::testing::ValuesIn(readCases), [](const auto &info) { return std::string(info.param.name); });

// Reading must have no side effect: each kind of read gives its default or an empty result, and
// the last check makes sure that none of them created the file.
TEST_F(ProfileFileTest, missingFileReadsDefaultsAndIsNotCreated)
{
    const ProfileFile file(path);
    EXPECT_EQ(file.ReadString("System", "Model", "none"), "none");
    EXPECT_EQ(file.ReadInteger("System", "RunMode", 7), 7);
    EXPECT_TRUE(file.ReadSections().isEmpty());
    EXPECT_FALSE(file.SectionExists("System"));
    EXPECT_FALSE(QFileInfo::exists(path));
}

// The mark is skipped at the start of the file, as utf8BomIsSkipped shows, but inside a value the
// same three bytes are ordinary text and read as U+FEFF.
TEST_F(ProfileFileTest, byteOrderMarkStartingAValueIsKept)
{
    const ProfileFile file = fileWith("[S]\nK=\xEF\xBB\xBFv\n");
    EXPECT_EQ(file.ReadString("S", "K", {}), QString(QChar(0xFEFF)) + u'v');
}

// The limit holds for the result, wherever it comes from: 3000 characters are cut to 2047 both
// when the file holds them and when they are passed as the default.
TEST_F(ProfileFileTest, valueIsCutAt2047Characters)
{
    const QString longValue(3000, u'x');
    const ProfileFile file = fileWith("[S]\nK=" + longValue.toLatin1() + "\n");
    EXPECT_EQ(file.ReadString("S", "K", ""), QString(2047, u'x'));
    EXPECT_EQ(file.ReadString("S", "Missing", longValue), QString(2047, u'x'));
}

TEST_F(ProfileFileTest, everyReadSeesTheFileAsItIsNow)
{
    const ProfileFile file = fileWith("[S]\nK=1\n");
    EXPECT_EQ(file.ReadString("S", "K", ""), "1");
    // Written past the object, with the same length of 8 bytes as before. An object that kept its
    // first result, or compared only sizes, would still answer "1".
    writeBytes(path, "[S]\nK=2\n");
    EXPECT_EQ(file.ReadString("S", "K", ""), "2");
}

// ---- integers and Booleans ----

struct IntegerCase {
    const char *text;
    int expected; // default 42
};

// Has no name of its own per case, because texts such as "0x-1" are not valid in test names; gtest
// numbers the cases and the failure message prints the text.
class ReadInteger : public ProfileFileTest, public ::testing::WithParamInterface<IntegerCase> { };

TEST_P(ReadInteger, decimalOrPrefixedHexElseDefault)
{
    const ProfileFile file = fileWith(QByteArray("[S]\nK=") + GetParam().text + "\n");
    // No text in the table spells 42, so that result can come only from the default.
    EXPECT_EQ(file.ReadInteger("S", "K", 42), GetParam().expected) << GetParam().text;
}

// Hexadecimal digits fill 32 bits and are then taken as signed: 0xFFFFFFFF is -1, while
// 0x100000000 needs a 33rd bit and gives the default. Decimal numbers must fit an int, so
// 2147483647 is read and 2147483648 is not. The whole text has to be a number: "1.5", "1 2" and a
// bare "0x" all give the default.
const IntegerCase integerCases[] = {
    {"12", 12},
    {"-3", -3},
    {"+4", 4},
    {" 7 ", 7},
    {"0x1", 1},
    {"0X1F", 31},
    {"0x", 42},
    {"0X", 42},
    {"0xZZ", 42},
    {"0x-1", 42},
    {"0xFFFFFFFF", -1},
    {"0x100000000", 42},
    {"abc", 42},
    {"1.5", 42},
    {"", 42},
    {"true", 42},
    {"2147483647", 2147483647},
    {"2147483648", 42},
    {"-2147483648", -2147483647 - 1},
    {"1 2", 42},
    {"$1F", 42},
};

INSTANTIATE_TEST_SUITE_P(Table, ReadInteger, ::testing::ValuesIn(integerCases));

// One file read with a given default; the same file may appear with both defaults to show that the
// default decides.
struct BoolCase {
    const char *file;
    bool defaultValue;
    bool expected;
};

class ReadBool : public ProfileFileTest, public ::testing::WithParamInterface<BoolCase> { };

// A Boolean is read as an integer and compared with zero, so the integer rules above hold here
// too, hexadecimal included.
TEST_P(ReadBool, trueWhenIntegerIsNotZero)
{
    const ProfileFile file = fileWith(GetParam().file);
    EXPECT_EQ(file.ReadBool("System", "HasMCU", GetParam().defaultValue), GetParam().expected) << GetParam().file;
}

// Where the number decides, the default is the opposite of the expected result, so falling back to
// it would fail the case. The word "true" is no integer: it gives false with default false and
// true with default true.
const BoolCase boolCases[] = {
    {"[System]\nHasMCU=1\n", false, true},
    {"[System]\nHasMCU=5\n", false, true},
    {"[System]\nHasMCU=0\n", true, false},
    {"[System]\nHasMCU=0x1\n", false, true},
    {"[System]\nHasMCU=true\n", false, false},
    {"[System]\nHasMCU=true\n", true, true},
    {"[System]\n", false, false},
    {"[System]\n", true, true},
};

INSTANTIATE_TEST_SUITE_P(Table, ReadBool, ::testing::ValuesIn(boolCases));

// ---- writing ----

struct WriteCase {
    const char *name;
    const char *before; // nullptr: no file
    const char *section;
    const char *key;
    const char *value;
    // The complete file after the write, line ends included, not just the changed line.
    const char *after;
};

class WriteString : public ProfileFileTest, public ::testing::WithParamInterface<WriteCase> { };

// Comparing the whole file shows at once that the value arrived and that comments, blank lines,
// other sections and their line ends did not move.
TEST_P(WriteString, changesOnlyTheBytesItConcerns)
{
    const WriteCase &c = GetParam();
    // Without a before text nothing is written, so WriteString itself has to create the file.
    if (c.before)
        writeBytes(path, c.before);
    ProfileFile file(path);
    file.WriteString(QString::fromUtf8(c.section), QString::fromUtf8(c.key), QString::fromUtf8(c.value));
    EXPECT_EQ(readBytes(path), QByteArray(c.after));
}

// A replaced line keeps its key's spelling and the blanks around '=', but loses blanks after the
// value: "KEY = old  " becomes "KEY = new". A new key goes behind the last entry of its section,
// ahead of blank lines and comments that lead to the next one. If the last line has no line end,
// one is added before the new text; a new key then ends without one, a new section ends with one.
// New text takes the encoding of the line it replaces, and a new line is legacy only if all
// non-ASCII text in the file is.
const WriteCase writeCases[] = {
    {"firstWriteCreatesFile", nullptr, "S", "K", "v", "[S]\nK=v\n"},
    {"newSectionIsAppendedAtEnd", "[A]\nX=1\n", "B", "K", "v", "[A]\nX=1\n[B]\nK=v\n"},
    {"newSectionAfterLastLineWithoutLineEnd", "[A]\nX=1", "B", "K", "v", "[A]\nX=1\n[B]\nK=v\n"},
    {"existingKeyIsReplacedWhereItStands", "[a]\n; note\nKEY = old  \nZ=9\n", "A", "key", "new",
        "[a]\n; note\nKEY = new\nZ=9\n"},
    {"missingKeyFollowsLastEntryOfItsSection", "[A]\nX=1\n\n; about B\n[B]\nY=2\n", "a", "K", "v",
        "[A]\nX=1\nK=v\n\n; about B\n[B]\nY=2\n"},
    {"missingKeyInEmptySectionFollowsHeader", "[A]\n[B]\n", "A", "K", "v", "[A]\nK=v\n[B]\n"},
    {"missingKeyAfterLastLineWithoutLineEnd", "[A]\nX=1", "A", "K", "v", "[A]\nX=1\nK=v"},
    {"crlfFileGetsCrlfSection", "[A]\r\nX=1\r\n", "B", "K", "v", "[A]\r\nX=1\r\n[B]\r\nK=v\r\n"},
    {"crlfFileGetsCrlfKey", "[A]\r\nX=1\r\n\r\n[B]\r\n", "A", "K", "v", "[A]\r\nX=1\r\nK=v\r\n\r\n[B]\r\n"},
    {"crlfKeptOnReplacedLine", "[A]\r\nX=1\r\nY=2\r\n", "A", "X", "22", "[A]\r\nX=22\r\nY=2\r\n"},
    {"commentsAndUnknownKeysKept", "; catalogue\n[A]\nOld=1\n# mark\nK=1\n[B]\n", "A", "K", "2",
        "; catalogue\n[A]\nOld=1\n# mark\nK=2\n[B]\n"},
    {"firstOfDuplicateSectionsIsWritten", "[A]\nK=1\n[A]\nK=2\n", "A", "K", "3", "[A]\nK=3\n[A]\nK=2\n"},
    {"lineBreaksInValueStayOnOneLine", "[A]\n", "A", "K", "a\nb", "[A]\nK=a b\n"},
    {"utf8BomIsKept", "\xEF\xBB\xBF[A]\nK=1\n", "A", "K", "2", "\xEF\xBB\xBF[A]\nK=2\n"},
    {"utf8FileGetsUtf8Text", "[A]\nName=旧\n", "A", "Name", "称重", "[A]\nName=称重\n"},
    // Each line keeps its own encoding; "称" is B3 C6 and "重" D6 D8 in GBK.
    {"legacyLineInMixedFileStaysLegacy", "[A]\nName=\xB3\xC6\n[B]\nName=称\n", "A", "Name", "重",
        "[A]\nName=\xD6\xD8\n[B]\nName=称\n"},
    {"utf8LineInMixedFileStaysUtf8", "[A]\nName=\xB3\xC6\n[B]\nName=称\n", "B", "Name", "重",
        "[A]\nName=\xB3\xC6\n[B]\nName=重\n"},
    {"newLineInMixedFileIsUtf8", "[A]\nName=\xB3\xC6\n[B]\nName=称\n", "A", "Unit", "重",
        "[A]\nName=\xB3\xC6\nUnit=重\n[B]\nName=称\n"},
    {"newLineInWhollyLegacyFileIsLegacy", "[A]\nName=\xB3\xC6\n", "A", "Unit", "重",
        "[A]\nName=\xB3\xC6\nUnit=\xD6\xD8\n"},
    {"newSectionInWhollyLegacyFileIsLegacy", "[A]\nName=\xB3\xC6\n", "重", "K", "称",
        "[A]\nName=\xB3\xC6\n[\xD6\xD8]\nK=\xB3\xC6\n"},
    {"asciiLineInWhollyLegacyFileTakesLegacy", "[A]\nName=\xB3\xC6\nUnit=V\n", "A", "Unit", "重",
        "[A]\nName=\xB3\xC6\nUnit=\xD6\xD8\n"},
    {"textTheLegacyPageCannotHoldMakesTheLineUtf8", "[A]\nName=\xB3\xC6\n", "A", "Name", "Ω😀", "[A]\nName=Ω😀\n"},
    // A lone carriage return is no line end: the names are read with it and written where they stand.
    {"sectionNameWithLoneCarriageReturnIsWrittenInPlace", "[A\rB]\nK=1\n", "A\rB", "K", "2", "[A\rB]\nK=2\n"},
    {"keyNameWithLoneCarriageReturnIsWrittenInPlace", "[A]\nK\rL=1\n", "A", "K\rL", "2", "[A]\nK\rL=2\n"},
    {"missingKeyAfterLastLineEndedByLoneCarriageReturn", "[A]\nX=1\r", "A", "K", "v", "[A]\nX=1\r\nK=v"},
    // 0x84 starts a GBK character that '=' cannot end: the key is "K\uFFFD", not "K".
    {"legacyKeyNameCutInsideACharacterIsNotTheShorterName", "[A]\nK\x84=\xB3\xC6\n", "A", "K", "v",
        "[A]\nK\x84=\xB3\xC6\nK=v\n"},
};

INSTANTIATE_TEST_SUITE_P(
    Table, WriteString, ::testing::ValuesIn(writeCases), [](const auto &info) { return std::string(info.param.name); });

// The first write creates file and section, the next two append to that section in call order.
// Booleans become 1 and 0, the form that ReadBool reads back as true and false.
TEST_F(ProfileFileTest, integersAndBooleansAreWrittenInDecimal)
{
    ProfileFile file(path);
    file.WriteInteger("S", "I", -12);
    file.WriteBool("S", "T", true);
    file.WriteBool("S", "F", false);
    EXPECT_EQ(readBytes(path), QByteArray("[S]\nI=-12\nT=1\nF=0\n"));
}

// ---- erasing ----

struct EraseCase {
    const char *name;
    const char *before;
    const char *section;
    // The complete file afterwards; for a section that is not there it equals before.
    const char *after;
};

class EraseSection : public ProfileFileTest, public ::testing::WithParamInterface<EraseCase> { };

// The erase goes through a second object, so the last check also shows that the first one notices
// a section removed by somebody else.
TEST_P(EraseSection, removesTheSectionWithItsKeys)
{
    const ProfileFile file = fileWith(GetParam().before);
    ProfileFile(path).EraseSection(GetParam().section);
    EXPECT_EQ(readBytes(path), QByteArray(GetParam().after));
    EXPECT_FALSE(file.SectionExists(GetParam().section));
}

// A section reaches from its header to the next one, so "; head" in front of [A] stays when [A]
// goes. Reading and writing use the first of duplicate sections, but erasing removes them all:
// both [A] and [a] go and only [B] is left.
const EraseCase eraseCases[] = {
    {"firstSection", "; head\n[A]\nX=1\n[B]\nY=2\n", "a", "; head\n[B]\nY=2\n"},
    {"lastSection", "[A]\r\nX=1\r\n[B]\r\nY=2\r\n", "B", "[A]\r\nX=1\r\n"},
    {"missingSectionLeavesFile", "[A]\nX=1\n", "C", "[A]\nX=1\n"},
    {"everyDuplicateGoes", "[A]\nX=1\n[B]\n[a]\nX=2\n", "A", "[B]\n"},
};

INSTANTIATE_TEST_SUITE_P(Table, EraseSection, ::testing::ValuesIn(eraseCases),
    [](const auto &info) { return std::string(info.param.name); });

// Erasing from a missing file has nothing to change, so it must neither fail nor leave an empty
// file behind.
TEST_F(ProfileFileTest, erasingInMissingFileDoesNotCreateIt)
{
    ProfileFile(path).EraseSection("A");
    EXPECT_FALSE(QFileInfo::exists(path));
}

// ---- section list ----

TEST_F(ProfileFileTest, sectionsAreListedInFileOrderOnceEach)
{
    // "X=0" stands before any header and adds no name. [ZETA] repeats [Zeta] when case is ignored,
    // so only the first spelling is listed, at its first position.
    const ProfileFile file = fileWith("X=0\n[Zeta]\n[alpha]\nK=1\n[ZETA]\n[Mid dle]\n");
    EXPECT_EQ(file.ReadSections(), QStringList({"Zeta", "alpha", "Mid dle"}));
}

// "[  ]" is an empty name once its blanks are removed. In a list of zero-terminated names an empty
// one marks the end, so C is not listed although its header is in the file.
TEST_F(ProfileFileTest, emptySectionNameEndsTheList)
{
    const ProfileFile file = fileWith("[A]\n[B]\n[  ]\n[C]\n");
    EXPECT_EQ(file.ReadSections(), QStringList({"A", "B"}));
    EXPECT_EQ(ProfileFile(path).ReadString("C", "K", "d"), "d");
}

// The parameter is the length of the last long name, the one that meets the end of the buffer.
class SectionListBuffer : public ProfileFileTest, public ::testing::WithParamInterface<int> { };

// 163 names of 99 bytes take 163 * 100 + 1 = 16301 bytes; a last name of 82 bytes fills the
// 16384-byte buffer exactly, one of 83 does not fit and is left out, and so is everything after it.
TEST_P(SectionListBuffer, namesThatDoNotFitAreNotListed)
{
    const int lastLength = GetParam();
    QByteArray bytes;
    QStringList fitting;
    for (int i = 0; i < 163; ++i) {
        // The running number, S000 to S162, keeps the names distinct; equal names would be listed
        // once and the byte count would no longer hold. Padding makes each exactly 99 characters.
        const QString name = QStringLiteral("S%1").arg(i, 3, 10, QLatin1Char('0')).leftJustified(99, u'n');
        fitting.append(name);
        bytes += '[' + name.toLatin1() + "]\nK=1\n";
    }
    const QString last(lastLength, u'L');
    // [Z] proves that the list stops at the first name that does not fit. With a last name of 83,
    // 16301 + 84 = 16385 is too much; Z with its 2 bytes would still fit but must not appear.
    bytes += '[' + last.toLatin1() + "]\n[Z]\n";
    const ProfileFile file = fileWith(bytes);

    QStringList expected = fitting;
    if (lastLength == 82)
        expected << last; // "Z" does not fit after it
    EXPECT_EQ(file.ReadSections(), expected);
}

// 82 is the longest last name that fits, since 16301 + 83 = 16384; 83 is the shortest that does
// not.
INSTANTIATE_TEST_SUITE_P(Boundary, SectionListBuffer, ::testing::Values(82, 83));

// ---- legacy code page ----

TEST_F(ProfileFileTest, gbkFileIsReadAndWrittenInGbk)
{
    // Even the comment line is GBK, so a write that decoded the file and encoded it as something
    // else would show up in lines it had no reason to touch.
    const QByteArray before =
        "; " + gbk("产品目录") + "\r\n[LC-01]\r\nName=" + gbk("称重传感器放大板") + "\r\nMeasureUnit=mA\r\n";
    ProfileFile file = fileWith(before);
    EXPECT_EQ(file.ReadString("lc-01", "Name", ""), QStringLiteral("称重传感器放大板"));

    // An ASCII value goes into a line between GBK ones; the unit changes and the legacy bytes
    // around it stay.
    file.WriteString("LC-01", "MeasureUnit", "V");
    const QByteArray afterUnit =
        "; " + gbk("产品目录") + "\r\n[LC-01]\r\nName=" + gbk("称重传感器放大板") + "\r\nMeasureUnit=V\r\n";
    EXPECT_EQ(readBytes(path), afterUnit);

    // Now the new value itself is Chinese. It replaces a GBK line and so has to be encoded in GBK,
    // not in UTF-8.
    file.WriteString("LC-01", "Name", QStringLiteral("电压输出"));
    EXPECT_EQ(
        readBytes(path), "; " + gbk("产品目录") + "\r\n[LC-01]\r\nName=" + gbk("电压输出") + "\r\nMeasureUnit=V\r\n");
    EXPECT_EQ(file.ReadString("LC-01", "Name", ""), QStringLiteral("电压输出"));
}

// A line that is valid UTF-8 reads as UTF-8, so text whose legacy bytes are valid UTF-8 of
// something else is written in UTF-8.
struct AmbiguousCase {
    const char *name;
    // Handed to ProfileFile as its second argument, so these cases do not depend on a settings
    // file.
    const char *codePage;
    const char *file;
    QString value;
};

class AmbiguousLegacyText : public ProfileFileTest, public ::testing::WithParamInterface<AmbiguousCase> { };

// Writes and reads with separate objects, so the value has to survive on disk. What counts is the
// text that comes back, not which encoding was chosen for it.
TEST_P(AmbiguousLegacyText, readsBackAsWritten)
{
    const AmbiguousCase &c = GetParam();
    writeBytes(path, c.file);
    ProfileFile(path, c.codePage).WriteString("A", "Note", c.value);
    EXPECT_EQ(ProfileFile(path, c.codePage).ReadString("A", "Note", {}), c.value);
}

// The Name line makes each file wholly legacy, so a new Note would normally be legacy too. Written
// as C2 AE, "庐" would come back as "®", because a line that is valid UTF-8 is read as such. In
// Shift_JIS U+001A would become 0x7F and come back as U+007F. Both values therefore have to be
// stored in UTF-8.
const AmbiguousCase ambiguousCases[] = {
    // "称" in Shift_JIS, which writes U+001A as 0x7F.
    {"shiftJisControlCharacter", "Shift_JIS", "[A]\nName=\x8F\xCC\n", QString::fromLatin1("a\x1A")},
    // "称" in GBK; "庐" in GBK is C2 AE, "®" in UTF-8.
    {"gbkTextThatIsUtf8", "GBK", "[A]\nName=\xB3\xC6\n", QStringLiteral("庐")},
};

INSTANTIATE_TEST_SUITE_P(Table, AmbiguousLegacyText, ::testing::ValuesIn(ambiguousCases),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ProfileFileTest, gbkSectionNameWithBracketByteIsWhole)
{
    // In GBK the second byte of "註" is 0x5D, a ']'.
    const QByteArray name = gbk("型号註");
    // Guards the premise: without a ']' byte inside the name the test would pass without showing
    // anything.
    ASSERT_TRUE(name.contains(']'));
    // A search for the first ']' byte would end the name in the middle of its last character; the
    // header has to be split by characters.
    const ProfileFile file = fileWith("[" + name + "]\nK=1\n");
    EXPECT_EQ(file.ReadSections(), QStringList({QStringLiteral("型号註")}));
    EXPECT_EQ(file.ReadInteger(QStringLiteral("型号註"), "K", 0), 1);
}

// A new file has no line whose encoding could be followed, so UTF-8 is used for the section name
// as well as for the value.
TEST_F(ProfileFileTest, newFileIsWrittenInUtf8)
{
    ProfileFile file(path);
    file.WriteString(QStringLiteral("型号"), "Name", QStringLiteral("称重"));
    EXPECT_EQ(readBytes(path), QByteArray("[型号]\nName=称重\n"));
}

TEST_F(ProfileFileTest, eachLineIsReadInItsOwnEncoding)
{
    // One UTF-8 value, one GBK value and one GBK header in the same file: choosing a single
    // encoding for the whole file would garble at least one of them.
    const ProfileFile file =
        fileWith("[A]\nName=称重传感器 5V\n[B]\nName=" + gbk("称重") + "\n[" + gbk("型号") + "]\n");
    EXPECT_EQ(file.ReadString("A", "Name", ""), QStringLiteral("称重传感器 5V"));
    EXPECT_EQ(file.ReadString("B", "Name", ""), QStringLiteral("称重"));
    EXPECT_EQ(file.ReadSections(), QStringList({"A", "B", QStringLiteral("型号")}));
}

// What the code page cannot decode reads as something else; written back unchanged, it keeps
// its bytes instead of turning into what was read.
TEST_F(ProfileFileTest, valueWrittenBackAsReadKeepsBytesTheCodePageCannotDecode)
{
    // The literal is split after \xFF because a following B would be taken as another hexadecimal
    // digit of the escape.
    const QByteArray before = "[A]\nName=Caf\xE9\nNote=A\xFF"
                              "B\nUnit=V\n";
    ProfileFile file = fileWith(before);
    // One view supplies both values, exactly as a caller would see them before saving them again
    // unchanged.
    const ProfileView read = file.Read();
    file.WriteStrings("A", {{"Name", read.ReadString("A", "Name", "")}, {"Note", read.ReadString("A", "Note", "")}});
    EXPECT_EQ(readBytes(path), before);
    // A real change to another line must not convert the undecodable lines either.
    file.WriteString("A", "Unit", "mA");
    EXPECT_EQ(readBytes(path),
        "[A]\nName=Caf\xE9\nNote=A\xFF"
        "B\nUnit=mA\n");
}

struct CodePageCase {
    const char *name;
    const char *localSettings; // tovrin.ini beside the file; nullptr: none
    const char *expected; // "\xB3\xC6" read through the code page
};

// Unlike the cases with a code page argument, these build ProfileFile from the path alone, so the
// page comes from the settings file in the same folder.
class LegacyCodePage : public ProfileFileTest, public ::testing::WithParamInterface<CodePageCase> { };

// The settings file has to be in place before the ProfileFile is made, hence the order of the two
// writes.
TEST_P(LegacyCodePage, isTheOneTovrinIniNamesReadOnce)
{
    const CodePageCase &c = GetParam();
    const QString settings = dir.filePath("tovrin.ini");
    if (c.localSettings)
        writeBytes(settings, c.localSettings);
    const ProfileFile file = fileWith("[A]\nName=\xB3\xC6\n");
    EXPECT_EQ(file.ReadString("A", "Name", ""), QString::fromUtf8(c.expected));
    // Read once: a later change of the setting does not reach this object.
    writeBytes(settings, "[Files]\nLegacyCodePage=ISO-8859-5\n");
    // The added blank changes the file, so its bytes must be decoded again, while trimming leaves
    // the expected value the same. Under the new setting these two bytes would read as Cyrillic
    // letters, which no case expects.
    writeBytes(path, "[A]\nName=\xB3\xC6 \n");
    EXPECT_EQ(file.ReadString("A", "Name", ""), QString::fromUtf8(c.expected));
}

// The setting is found by the usual profile rules, without regard to case and blanks. Bytes B3 C6
// are "称" in GBK and "³Æ" in windows-1252; an unknown page name falls back to GBK instead of
// failing.
const CodePageCase codePageCases[] = {
    {"noSettingIsGbk", nullptr, "称"},
    {"namedPage", "[files]\nlegacycodepage = windows-1252\n", "³Æ"},
    {"unknownNameIsGbk", "[Files]\nLegacyCodePage=no-such-page\n", "称"},
};

INSTANTIATE_TEST_SUITE_P(Table, LegacyCodePage, ::testing::ValuesIn(codePageCases),
    [](const auto &info) { return std::string(info.param.name); });

// ---- one write of many keys ----

// A product's eleven keys, as the editor writes them.
const ProfileFile::Entries productEntries = {
    {"Name", QStringLiteral("称重 5V")},
    {"MeasureUnit", "mA"},
    {"InputPolarity", "1"},
    {"DoutMode", "0"},
    {"OutputLow", "4"},
    {"OutputHigh", "20"},
    {"ExcitedVoltage", "5"},
    {"InputSpan", "2"},
    {"InputZero", "0"},
    {"PlusFactor", "0"},
    {"TimesFactor", "1"},
};

struct BatchCase {
    const char *name;
    const char *before; // nullptr: no file
};

// Each case is a starting file to which all entries of productEntries are written twice, one by
// one and as a batch.
class WriteStrings : public ProfileFileTest, public ::testing::WithParamInterface<BatchCase> { };

// The single writes serve as the model: their rules are fixed byte by byte by the WriteString
// table, so the batch only has to give the same file from the same start.
TEST_P(WriteStrings, givesTheBytesOfTheSingleWritesInOneReplacement)
{
    const QString single = dir.filePath("single.dbs");
    const QString batch = dir.filePath("batch.dbs");
    if (GetParam().before) {
        writeBytes(single, GetParam().before);
        writeBytes(batch, GetParam().before);
    }
    ProfileFile singleFile(single);
    // Same order as in the batch, since missing keys are appended in the order they are written.
    for (const auto &[key, value] : productEntries)
        singleFile.WriteString("P", key, value);
    ProfileFile(batch).WriteStrings("P", productEntries);

    EXPECT_EQ(readBytes(batch), readBytes(single));
    // Equal files could still be equally wrong, so each value is also read back, through a
    // lower-case section name.
    const ProfileView view = ProfileFile(batch).Read();
    for (const auto &[key, value] : productEntries)
        EXPECT_EQ(view.ReadString("p", key, "<default>"), value) << key.toStdString();
}

// The starts mix replaced and added keys. In "[P]\nName=old" the Name line is replaced where it
// stands and the other ten keys follow it, the first needing a line end before it. With
// duplicates, only the first [P] and its first Name may change.
const BatchCase batchCases[] = {
    {"noFile", nullptr},
    {"emptyFile", ""},
    {"newSectionAfterOthers", "[A]\nX=1\n"},
    {"newSectionAfterLastLineWithoutLineEnd", "[A]\nX=1"},
    {"newSectionInCrlfFile", "; head\r\n[A]\r\nX=1\r\n"},
    {"existingSectionWithEveryKey",
        "[A]\nX=1\n[P]\nName=old\nMeasureUnit=V\nInputPolarity=0\nDoutMode=1\nOutputLow=0\nOutputHigh=5\n"
        "ExcitedVoltage=5\nInputSpan=2\nInputZero=0\nPlusFactor=0\nTimesFactor=1\n[Z]\nY=2\n"},
    {"existingSectionWithMissingKeys", "[p]\nOutputHigh = 9 \n; note\nColour=red\n\n; about Q\n[Q]\nName=q\n"},
    {"existingCrlfSectionWithMissingKeys", "[A]\r\nX=1\r\n[P]\r\nTimesFactor=3\r\n\r\n[B]\r\n"},
    {"existingEmptyLastSectionWithoutLineEnd", "[A]\nX=1\n[P]"},
    {"lastKeyWithoutLineEnd", "[P]\nName=old"},
    {"duplicateSectionsAndKeys", "[P]\nName=first\nname=second\n[Q]\n[p]\nName=third\nOutputLow=7\n"},
    {"utf8Bom", "\xEF\xBB\xBF[P]\nName=x\n"},
    {"bomOnly", "\xEF\xBB\xBF"},
    {"whollyLegacyFile", "[A]\nName=\xB3\xC6\n[P]\nName=\xD6\xD8\nUnit=V\n"},
};

INSTANTIATE_TEST_SUITE_P(Table, WriteStrings, ::testing::ValuesIn(batchCases),
    [](const auto &info) { return std::string(info.param.name); });

// ---- reading without parsing again ----

// Rewrites the file in place (same file, same size when the bytes are) and dates it back.
void rewriteDated(const QString &path, const QByteArray &bytes, const QDateTime &modified)
{
    // ReadWrite creates a missing file but does not truncate an existing one, so text shorter than
    // the old would leave its tail behind. A failed ASSERT leaves only this helper, not the
    // calling test.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_EQ(file.write(bytes), bytes.size());
    // Buffered bytes have to reach the file before the time is set; a later write would move the
    // modification time to now.
    ASSERT_TRUE(file.flush());
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

// Both versions have 8 bytes, the same date and the same underlying file, so size and modification
// time cannot tell them apart. The object still has to return the new value.
TEST_F(ProfileFileTest, rewriteOfSameSizeAndModificationTimeIsSeen)
{
    const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-3600);
    const auto rewrite = [&](const QByteArray &bytes) { rewriteDated(path, bytes, old); };
    rewrite("[S]\nK=1\n");
    const ProfileFile file(path);
    EXPECT_EQ(file.ReadString("S", "K", ""), "1");
    rewrite("[S]\nK=2\n");
    EXPECT_EQ(file.ReadString("S", "K", ""), "2");
}

// What an object remembers from its own write must not hide a write that follows at once. The
// values are one digit and always differ, so the size stays equal: at i = 9 ours writes 9 and
// theirs 0, and ours must then read 0.
TEST_F(ProfileFileTest, writeByAnotherObjectRightAfterOursIsSeen)
{
    ProfileFile ours(path);
    ProfileFile theirs(path);
    for (int i = 0; i < 50; ++i) {
        ours.WriteString("S", "K", QString::number(i % 10));
        theirs.WriteString("S", "K", QString::number((i + 1) % 10));
        ASSERT_EQ(ours.ReadString("S", "K", ""), QString::number((i + 1) % 10));
    }
}

// Every key of a large catalogue, read one by one as start-up used to: each read may look at
// the file, but must not parse it again (that took minutes).
TEST_F(ProfileFileTest, readingEveryKeyOfALargeFileIsLinear)
{
    constexpr int Sections = 5000;
    QByteArray bytes;
    for (int i = 0; i < Sections; ++i)
        bytes += "[P" + QByteArray::number(i) + "]\nName=Board " + QByteArray::number(i) +
            "\nOutputHigh=5\nInputSpan=2\nTimesFactor=1\nPlusFactor=0\n";
    // A catalogue as found at start-up, not one written a moment ago.
    rewriteDated(path, bytes, QDateTime::currentDateTimeUtc().addSecs(-3600));
    const ProfileFile file(path);

    QElapsedTimer clock;
    clock.start();
    int found = 0;
    // Makes 5000 * 6 = 30000 reads, with the section in the other case. "Missing" gives an empty
    // text and counts nothing, so a key that does not exist must be answered quickly as well.
    for (int i = 0; i < Sections; ++i)
        for (const char *key : {"Name", "OutputHigh", "InputSpan", "TimesFactor", "PlusFactor", "Missing"})
            found += file.ReadString("p" + QString::number(i), key, QString()).isEmpty() ? 0 : 1;
    // Five of the six keys exist in each section, which gives 25000 and shows that the speed is
    // not bought with wrong answers.
    EXPECT_EQ(found, Sections * 5);
    EXPECT_LT(clock.elapsed(), 30000); // generous: quadratic reading takes far longer
}

TEST_F(ProfileFileTest, keysOfALongSectionMatchWithoutCaseAndTheFirstWins)
{
    QByteArray bytes = "[Long]\n";
    for (int i = 0; i < 40; ++i)
        bytes += "Key" + QByteArray::number(i) + "=" + QByteArray::number(i) + "\n";
    // Two traps: a second key 7 that must lose against the first, and a Key41 that exists only in
    // the next section and must not be found in this one.
    bytes += "KEY7=later\n[Other]\nKey41=x\n";
    // The ProfileFile is a temporary and is gone after this line, so the view has to work without
    // it.
    const ProfileView view = fileWith(bytes).Read();
    EXPECT_EQ(view.ReadString("long", "key7", ""), "7");
    EXPECT_EQ(view.ReadString("LONG", "Key39", ""), "39");
    EXPECT_EQ(view.ReadString("Long", "Key41", "<default>"), "<default>");
}

// ---- refused writes ----

using Change = std::function<void(ProfileFile &)>;

// The ways to change a file, all aimed at section A, each with a name for failure messages. The
// order matters: some tests use changes[0] and rely on it being WriteString.
const std::pair<const char *, Change> changes[] = {
    {"WriteString", [](ProfileFile &f) { f.WriteString("A", "K", "v"); }},
    {"WriteInteger", [](ProfileFile &f) { f.WriteInteger("A", "K", 1); }},
    {"EraseSection", [](ProfileFile &f) { f.EraseSection("A"); }},
    {"WriteStrings", [](ProfileFile &f) { f.WriteStrings("A", productEntries); }},
};

// Passes only if the change throws FileWriteError with the absolute path in its message. A change
// that returns normally is reported as a failure, and the test goes on after either.
void expectRefused(ProfileFile &file, const Change &change)
{
    try {
        change(file);
        ADD_FAILURE() << "no error";
    } catch (const FileWriteError &error) {
        EXPECT_EQ(error.Message(), "Unable to write to " + QFileInfo(file.FileName()).absoluteFilePath());
    }
}

TEST_F(ProfileFileTest, writeIntoFolderThatIsAFileIsRefused)
{
    writeBytes(dir.filePath("notafolder"), "keep");
    // The parent of this path is a regular file, so neither the target nor a temporary file next
    // to it can be created.
    ProfileFile file(dir.filePath("notafolder/Products.dbs"));
    for (const auto &[name, change] : changes) {
        SCOPED_TRACE(name);
        if (std::string(name) != "EraseSection") // erasing from a missing file changes nothing
            expectRefused(file, change);
    }
    EXPECT_EQ(readBytes(dir.filePath("notafolder")), QByteArray("keep"));
}

// A folder stands where the file should be. The listing at the end also shows that the refused
// write left no temporary file beside it.
TEST_F(ProfileFileTest, writeOverAFolderIsRefusedAndFolderStays)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("Products.dbs"));
    ProfileFile file(path);
    expectRefused(file, changes[0].second);
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList({"Products.dbs"}));
}

// The file can be read but its temporary sibling cannot be created (its name is too long), so
// the all-or-nothing write cannot happen: the file keeps every byte.
TEST_F(ProfileFileTest, refusedWriteLeavesFileAsItWas)
{
    // 250 characters still fit the usual limit of 255 for a file name, which leaves too little
    // room for the longer name of a temporary sibling.
    const QString longPath = dir.filePath(QString(250, u'p'));
    const QByteArray before = "[A]\r\nK=old\r\n; keep\r\n";
    writeBytes(longPath, before);
    ProfileFile file(longPath);
    // Makes sure that the file is readable, so that the refusals below come from writing. As
    // section A exists, EraseSection has something to change and must be refused too.
    ASSERT_EQ(file.ReadString("A", "K", ""), "old");
    for (const auto &[name, change] : changes) {
        SCOPED_TRACE(name);
        expectRefused(file, change);
        EXPECT_EQ(readBytes(longPath), before);
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 1);
}

TEST_F(ProfileFileTest, readOnlyFolderRefusesWriteForOrdinaryUser)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    const QByteArray before = "[A]\nK=old\n";
    writeBytes(path, before);
    // Only the folder loses its write permission; the file keeps its own. The refusal thus comes
    // from not being able to create or replace an entry in the folder.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    ProfileFile file(path);
    expectRefused(file, changes[0].second);
    // Given back before the fixture ends, as QTemporaryDir could not remove the file from a
    // read-only folder.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(readBytes(path), before);
}

} // namespace
