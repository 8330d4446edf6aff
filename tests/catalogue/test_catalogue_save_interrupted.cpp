// A product save killed at random moments leaves the catalogue whole: the product entirely old
// or entirely new, every other byte as it was.
#include "FileBytes.h"
#include "CatalogueStore.h"
#include "ProfileFile.h"
#include "SaveLoopProducts.h"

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

const QByteArray Catalogue = "; products\r\n"
                             "[LC-FIRST]\r\nName=First\r\nOutputHigh=10\r\n"
                             "[LC-MID]\r\nName=placeholder\r\nNote=kept\r\n\r\n"
                             "[LC-LAST]\r\nName=Last\r\nMeasureUnit=mA\r\n";

// The file as a completed save of that version leaves it.
QByteArray savedAs(const QString &folder, int which)
{
    const QString path = QDir(folder).filePath(QStringLiteral("expected-%1.dbs").arg(which));
    writeBytes(path, Catalogue);
    ProfileFile file(path);
    CatalogueStore::WriteProduct(file, SaveLoop::Version(which));
    return readBytes(path);
}

TEST(SaveInterrupted, killedSaveLeavesProductWhollyOldOrWhollyNew)
{
    constexpr int Kills = 400;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Products.dbs"));
    QElapsedTimer timing;
    timing.start();
    const QByteArray versions[2] = {savedAs(dir.path(), 0), savedAs(dir.path(), 1)};
    // Kills spread over the first few saves, however long a save takes on this machine and build
    // (several times longer with sanitizers), so that both versions are caught.
    const int saveUs = static_cast<int>(std::min<qint64>(timing.nsecsElapsed() / 2000, 1000000));
    ASSERT_NE(versions[0], versions[1]);
    writeBytes(path, versions[0]);

    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> delayUs(0, std::max(8000, 3 * saveUs));
    int seen[2] = {0, 0};
    for (int kill = 0; kill < Kills; ++kill) {
        QProcess saver;
        saver.start(QStringLiteral(SAVE_LOOP_HELPER), {path});
        ASSERT_TRUE(saver.waitForReadyRead(10000)) << "helper did not start";
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        saver.kill(); // SIGKILL: no handler, no clean-up
        ASSERT_TRUE(saver.waitForFinished(10000));

        const QByteArray bytes = readBytes(path);
        const int which = bytes == versions[0] ? 0 : bytes == versions[1] ? 1 : -1;
        ASSERT_NE(which, -1) << "kill " << kill << " left:\n" << bytes.toStdString();
        ++seen[which];
        const ProfileFile file(path);
        ASSERT_EQ(CatalogueStore::ListProducts(file), QStringList({"LC-FIRST", "LC-MID", "LC-LAST"}));
        ASSERT_EQ(CatalogueStore::ReadProduct(file, "LC-MID"), SaveLoop::Version(which));
    }
    // The kills fell between saves of both kinds, not always before the first one.
    EXPECT_GT(seen[0], Kills / 10);
    EXPECT_GT(seen[1], Kills / 10);
}

} // namespace
