/*
 * Runs the screenshot program as a separate process on Qt's offscreen platform, so no display is
 * needed, then loads the pictures named in ShotFiles from a temporary folder. The exit code is
 * checked before the pictures, and the program's output becomes the failure text.
 */
#include "ShotList.h"

#include <QImage>
#include <QProcess>
#include <QHash>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

class TestScreenshotsRender : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyPictureIsSavedAndShowsSomething();
};

void TestScreenshotsRender::everyPictureIsSavedAndShowsSomething()
{
    QTemporaryDir output;
    QVERIFY(output.isValid());
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(SCREENSHOTS_PATH), {output.path()});
    QVERIFY(program.waitForFinished(180000));
    const QByteArray log = program.readAll();
    QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0, log.constData());

    for (const char *name : ShotFiles) {
        const QImage image(output.filePath(QString::fromLatin1(name)));
        QVERIFY2(!image.isNull(), name);
        QVERIFY2(image.width() > 100 && image.height() > 50, name);
        // Not blank: text and frames differ from the background in a fair share of the pixels.
        QHash<QRgb, qsizetype> counts;
        // Counts the pixels of each colour; the most frequent colour is taken as the background.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ++counts[image.pixel(x, y)];
        qsizetype background = 0;
        for (qsizetype n : std::as_const(counts))
            background = std::max(background, n);
        // At least one pixel in a hundred must differ from the background: for a picture of 597 by
        // 648, that is 3868 of 386856.
        const qsizetype all = qsizetype(image.width()) * image.height();
        QVERIFY2(counts.size() >= 4, name);
        QVERIFY2(all - background >= all / 100, name);
    }
    const QImage main(output.filePath(QString::fromLatin1(ShotFiles[1])));
    // Pins the main window's exact size, so a layout change that resizes it fails here.
    QCOMPARE(main.size(), QSize(597, 648));
}

QTEST_MAIN(TestScreenshotsRender)
#include "test_screenshots_render.moc"
