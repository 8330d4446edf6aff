/*
 * Checks how settings are read from and written to an ini file, and which folder is chosen to hold
 * them. The table tests write a small file into a fresh temporary folder and compare the value
 * read with the expected one, so the cases share no state. The folder test builds a directory
 * layout instead and looks at the path that comes back.
 */
#include "AppPaths.h"
#include "LocalSettings.h"
#include "ProfileFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// tovrin.ini in the folder, holding these bytes.
QString WrittenIni(const QTemporaryDir &dir, const char *bytes)
{
    // A failed open is not reported here: the path is returned all the same.
    const QString path = dir.filePath("tovrin.ini");
    QFile out(path);
    if (out.open(QIODevice::WriteOnly))
        out.write(bytes);
    return path;
}

struct MarkerCase {
    const char *file;
    std::uint16_t expected;
};

class OemMarker : public ::testing::TestWithParam<MarkerCase> { };

TEST_P(OemMarker, sixteenBitValueElseDefault)
{
    QTemporaryDir dir;
    EXPECT_EQ(LocalSettings::OemMarker(ProfileFile(WrittenIni(dir, GetParam().file))), GetParam().expected)
        << GetParam().file;
}

// 4660 is 0x1234 in decimal, and the lower-case row shows that section and key ignore case. 0xFFFF
// is the largest value that fits; 0x10000 and -1 must give the default and not wrap to 0 or
// 0xFFFF.
const MarkerCase markerCases[] = {
    {"", 0x5AA5},
    {"[Board]\nOemMarker=0x1234\n", 0x1234},
    {"[board]\noemmarker=4660\n", 0x1234},
    {"[Board]\nOemMarker=0xFFFF\n", 0xFFFF},
    {"[Board]\nOemMarker=0x10000\n", 0x5AA5},
    {"[Board]\nOemMarker=-1\n", 0x5AA5},
    {"[Board]\nOemMarker=marker\n", 0x5AA5},
};

INSTANTIATE_TEST_SUITE_P(Table, OemMarker, ::testing::ValuesIn(markerCases));

struct SwitchCase {
    const char *file;
    bool expected;
};

class Switch : public ::testing::TestWithParam<SwitchCase> { };

// tovrin.ini's yes/no keys read words as well as numbers; what is neither leaves the default.
TEST_P(Switch, wordsAndNumbersElseDefault)
{
    QTemporaryDir dir;
    EXPECT_EQ(
        ReadSetting(ProfileFile(WrittenIni(dir, GetParam().file)).Read(), LocalSettings::Board::RepliesEndAtSilence),
        GetParam().expected)
        << GetParam().file;
}

// Case and surrounding spaces do not matter, and a number other than zero, such as 5, counts as
// yes.
const SwitchCase switchCases[] = {
    {"", false},
    {"[Board]\nRepliesEndAtSilence=true\n", true},
    {"[Board]\nRepliesEndAtSilence= Yes \n", true},
    {"[Board]\nRepliesEndAtSilence=ON\n", true},
    {"[Board]\nRepliesEndAtSilence=1\n", true},
    {"[Board]\nRepliesEndAtSilence=5\n", true},
    {"[Board]\nRepliesEndAtSilence=false\n", false},
    {"[Board]\nRepliesEndAtSilence=0\n", false},
    {"[Board]\nRepliesEndAtSilence=maybe\n", false},
};

INSTANTIATE_TEST_SUITE_P(Table, Switch, ::testing::ValuesIn(switchCases));

TEST(AdminPasswordHash, writtenHashReadsBackIntoItsOwnSection)
{
    QTemporaryDir dir;
    ProfileFile file(dir.filePath("tovrin.ini"));
    // The file does not exist yet, so this reads a missing file and expects an empty hash.
    EXPECT_TRUE(LocalSettings::AdminPasswordHash(file).isEmpty());
    // The value itself contains equals signs, commas and dollar signs, so it must come back whole
    // and not be cut at a second equals sign.
    LocalSettings::SetAdminPasswordHash(file, "$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA");
    EXPECT_EQ(LocalSettings::AdminPasswordHash(file), "$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA");
    EXPECT_EQ(file.ReadSections(), QStringList({"Security"}));
}

struct FolderCase {
    const char *name;
    const char *existingFile; // in the executable's folder; nullptr: none
    bool executableFolderExists;
    bool expectExecutableFolder;
};

class SettingsFolder : public ::testing::TestWithParam<FolderCase> { };

TEST_P(SettingsFolder, portableWhenFilesOrWritableElsePerUser)
{
    const FolderCase &c = GetParam();
    QTemporaryDir root;
    const QString exeFolder = root.filePath("bin");
    const QString userFolder = root.filePath("user/tovrin");
    if (c.executableFolderExists) {
        ASSERT_TRUE(QDir().mkpath(exeFolder));
    }
    // The file is created but left empty: its presence is what counts, not its content.
    if (c.existingFile) {
        QFile file(QDir(exeFolder).filePath(QString::fromLatin1(c.existingFile)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString folder = AppPaths::SettingsFolderFor(exeFolder, userFolder);
    EXPECT_EQ(folder, c.expectExecutableFolder ? exeFolder : userFolder);
    // The test never creates the per-user folder, so in the unwritable case this shows that
    // SettingsFolderFor made it, parents included.
    EXPECT_TRUE(QDir(folder).exists());
}

// A folder that cannot be written to cannot be made here (tests run as root); a folder that
// does not exist stands in for it.
const FolderCase folderCases[] = {
    {"configBesideExecutable", "config.ini", true, true},
    {"catalogueBesideExecutable", "Products.dbs", true, true},
    {"writableExecutableFolder", nullptr, true, true},
    {"unwritableExecutableFolder", nullptr, false, false},
};

// The names become part of the test names, so they may hold letters, digits and underscores but no
// spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Table, SettingsFolder, ::testing::ValuesIn(folderCases),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
