// A settings save killed (SIGKILL) at random moments leaves config.ini whole: byte for byte the
// old or the new file, never a mix, an empty file or a stray temporary file read in its place.
#include "ProfileFile.h"
#include "Settings.h"
#include "SettingsFolder.h"
#include "SettingsSaveModels.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

namespace {

using TestSupport::ReadBytes;
using TestSupport::WriteBytes;

// Long enough that a save takes a while, with a legacy line that must keep its bytes.
QByteArray configText()
{
    QByteArray text = "[Communication]\r\nPort=/dev/ttyUSB0\r\n[System]\r\nModel=LC-OLD\r\nRunMode=1\r\n"
                      "Note=\xB3\xC6\xD6\xD8\r\n[History]\r\n";
    for (int i = 0; i < 1000; ++i)
        text += "Entry" + QByteArray::number(i) + "=calibrated board " + QByteArray::number(i * 7919) + "\r\n";
    return text;
}

// The file as a completed save of that model leaves it, and how long the save took.
QByteArray savedAs(const QString &folder, int which, qint64 *tookUs = nullptr)
{
    const QString path = QDir(folder).filePath(QStringLiteral("expected-%1.ini").arg(which));
    EXPECT_TRUE(WriteBytes(path, configText()));
    ProfileFile file(path);
    QElapsedTimer clock;
    clock.start();
    Settings::WriteText(file, Settings::Model, SettingsSave::Models[which]);
    if (tookUs)
        *tookUs = clock.nsecsElapsed() / 1000;
    return ReadBytes(path);
}

TEST(SettingsSaveInterrupted, killedSaveLeavesConfigWhollyOldOrWhollyNew)
{
    constexpr int Kills = 500;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    qint64 saveUs = 0;
    const QByteArray versions[2] = {savedAs(dir.path(), 0), savedAs(dir.path(), 1, &saveUs)};
    ASSERT_NE(versions[0], versions[1]);
    ASSERT_TRUE(WriteBytes(path, versions[0]));

    std::mt19937 random(20261216);
    // Kills spread over a few saves, however fast this build and disk save (a sanitizer build
    // takes several times longer).
    std::uniform_int_distribution<qint64> delayUs(0, 4 * std::max<qint64>(saveUs, 2000));
    int seen[2] = {0, 0};
    for (int kill = 0; kill < Kills; ++kill) {
        QProcess saver;
        saver.start(QStringLiteral(SETTINGS_SAVE_LOOP), {path});
        ASSERT_TRUE(saver.waitForReadyRead(10000)) << "helper did not start";
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        saver.kill(); // SIGKILL: no handler, no clean-up
        ASSERT_TRUE(saver.waitForFinished(10000));

        const QByteArray bytes = ReadBytes(path);
        const int which = bytes == versions[0] ? 0 : bytes == versions[1] ? 1 : -1;
        ASSERT_NE(which, -1) << "kill " << kill << " left " << bytes.size() << " bytes";
        ++seen[which];
        EXPECT_EQ(Settings::ReadText(ProfileFile(path), Settings::Model), SettingsSave::Models[which]);
    }
    // The kills fell between saves of both kinds, not always before the first one.
    EXPECT_GT(seen[0], Kills / 10);
    EXPECT_GT(seen[1], Kills / 10);
}

} // namespace
