// Settings and catalogue files as a disk, an editor or an older tool may leave them: binary
// garbage, cut short, enormous, duplicated, with NUL bytes, text in no known encoding, numbers no
// double holds, a folder in place of the file. The window starts every time, asks only what it
// would ask anyway, reads what can be read, and leaves every file byte for byte as it was.
#include "Product.h"
#include "BoxRecorder.h"
#include "SettingsFolder.h"
#include "TfrmMain.h"
#include "Workflow.h"

#include <QDir>
#include <QLabel>
#include <QRandomGenerator>
#include <QtTest>

#include <memory>

using TestSupport::ReadBytes;

namespace {

// The one box start-up may show, expected when the saved model cannot be had from the files.
const QString NoProduct = QStringLiteral("请先选择一个产品!");
const QByteArray GoodConfig = "[System]\r\nModel=LC-1\r\n";
// The desired outputs match the window's first texts, so that start-up writes Model alone.
const QByteArray GoodCatalogue = "[LC-1]\r\nName=Load cell one\r\nExcitedVoltage=10\r\n";

// A fixed seed gives the same bytes on each run, so a failing row can be repeated. The rows use
// different seeds to get different garbage.
QByteArray garbage(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    // Fills the uninitialized array completely. The values run from 0 to 255, so NULs, line
    // breaks, brackets and equals signs can turn up anywhere.
    for (char &c : bytes)
        c = static_cast<char>(random.bounded(256));
    return bytes;
}

// The saved product first: the section list, like the old one, holds only the names that fit
// its buffer.
QByteArray manyProducts(int count)
{
    QByteArray bytes = GoodCatalogue;
    // These products have 1 where LC-1 has 10, so a value taken from the wrong section shows.
    for (int i = 0; i < count; ++i)
        bytes += "[P" + QByteArray::number(i) + "]\r\nName=Product " + QByteArray::number(i) + "\r\nExcitedVoltage=1\r\n";
    return bytes;
}

// What the window shows of the saved product; an empty name means any name.
struct Shown {
    // When true, the test skips the product checks and the other two fields mean nothing.
    bool asksForProduct = false;
    QString name;
    double excitation = 10;
};

} // namespace

// Stands outside the unnamed namespace because the macro specializes a template of the global
// namespace. The type has to be known to the meta-type system to serve as a test column.
Q_DECLARE_METATYPE(Shown)

class TestFileFaults : public QObject {
    Q_OBJECT

private:
    // The values must go in the order of the addColumn calls. Three columns share the type
    // QByteArray, so QtTest's type check would not notice two of them swapped.
    static void Row(const char *name, const QByteArray &config, const QByteArray &catalogue, const QByteArray &local,
        Shown shown)
    {
        QTest::newRow(name) << config << catalogue << local << shown;
    }

private Q_SLOTS:
    void brokenFileStartsTheWindowAndIsLeftAlone_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QByteArray>("catalogue");
        QTest::addColumn<QByteArray>("local"); // empty: no tovrin.ini
        QTest::addColumn<Shown>("shown");
        const QByteArray big(20 * 1024 * 1024, 'x');
        const Shown loaded{false, QStringLiteral("Load cell one"), 10};
        const Shown asks{true, {}, 0};

        Row("catalogue of binary garbage", GoodConfig, garbage(1 << 16, 1), {}, asks);
        // The line feed ends the last line of garbage, so that [LC-1] begins a line of its own.
        Row("catalogue with garbage before the product", GoodConfig, garbage(1 << 16, 2) + "\n" + GoodCatalogue, {},
            loaded);
        Row("catalogue cut inside a key", GoodConfig, "[LC-1]\r\nExcitedVoltage=10\r\nNa", {}, {false, {}, 10});
        // E9 opens a three-byte UTF-8 sequence whose other two bytes are missing. What becomes of
        // the name is left open; the voltage, on a whole line before it, must still be read.
        Row("catalogue cut inside a character", GoodConfig,
            "[LC-1]\r\nExcitedVoltage=10\r\nName=称重" + QByteArray(1, '\xE9'), {}, {false, {}, 10});
        // Of the 20,971,520 characters in the value, the first 2047 are expected as the name.
        Row("catalogue with a 20 MB line", GoodConfig, "[LC-1]\r\nExcitedVoltage=10\r\nName=" + big + "\r\n", {},
            {false, QString(2047, u'x'), 10});
        Row("catalogue of 100 000 products", GoodConfig, manyProducts(100000), {}, loaded);
        // The middle section's name differs from LC-1 only in case. Its "Second" and 3 must not
        // reach the window.
        Row("catalogue with duplicate sections", GoodConfig,
            GoodCatalogue + "[lc-1]\r\nName=Second\r\nExcitedVoltage=3\r\n" + GoodCatalogue, {}, loaded);
        // The length is given because a plain C string would end at the first NUL. The NUL inside
        // the name is kept, giving three characters, while "1" followed by a NUL is no number and
        // reads as the default, 5.
        Row("catalogue with NUL bytes", GoodConfig, QByteArray("[LC-1]\0\nName=A\0B\nExcitedVoltage=1\0\n", 35), {},
            {false, QString::fromLatin1("A\0B", 3), 5});
        Row("catalogue in no known encoding", GoodConfig, "[LC-1]\r\nName=\xFF\xFE\x80\r\nExcitedVoltage=10\r\n",
            {}, {false, {}, 10});
        // Numbers no double holds read as the default.
        for (const char *number : {"nan", "NAN", "inf", "-INF", "1e400", "-1e400", "1e99999999999999999999"})
            Row(qPrintable(QStringLiteral("catalogue with ExcitedVoltage=%1").arg(number)), GoodConfig,
                "[LC-1]\r\nName=Load cell one\r\nExcitedVoltage=" + QByteArray(number) + "\r\n", {},
                {false, QStringLiteral("Load cell one"), 5});
        // Too small for a double rather than too large: it reads as 0, not as the default 5.
        Row("catalogue with ExcitedVoltage=1e-400", GoodConfig,
            "[LC-1]\r\nName=Load cell one\r\nExcitedVoltage=1e-400\r\n", {}, {false, QStringLiteral("Load cell one"), 0});
        Row("config.ini of binary garbage", garbage(1 << 16, 3), GoodCatalogue, {}, asks);
        Row("config.ini with NUL bytes", QByteArray("[System]\0\nModel=LC-1\n\0", 22), GoodCatalogue, {}, loaded);
        Row("config.ini with a 20 MB line", GoodConfig + "Junk=" + big + "\r\n", GoodCatalogue, {}, loaded);
        // GoodCatalogue has no P1, so the expected product appears only if the first Model counts.
        Row("config.ini with duplicate sections", GoodConfig + "[system]\r\nModel=P1\r\n", GoodCatalogue, {}, loaded);
        Row("tovrin.ini of binary garbage", GoodConfig, GoodCatalogue, garbage(1 << 16, 4), loaded);
        Row("tovrin.ini with numbers and names no one knows", GoodConfig, GoodCatalogue,
            "[Board]\r\nOemMarker=nan\r\n[Files]\r\nLegacyCodePage=\xFF\x01\r\n", loaded);
    }

    void brokenFileStartsTheWindowAndIsLeftAlone()
    {
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, catalogue);
        QFETCH(QByteArray, local);
        QFETCH(Shown, shown);
        TestSupport::SettingsFolder folder(
            {.config = config, .catalogue = catalogue, .local = local.isEmpty() ? std::nullopt : std::optional(local)});
        QVERIFY(folder.Valid());
        {
            // The block destroys the window before the files are compared, so anything written on
            // closing is caught too. The recorder is declared first and therefore outlives the
            // window.
            TestSupport::BoxRecorder boxes;
            if (shown.asksForProduct)
                boxes.Expect(NoProduct);
            // The port list is fixed, so the ports of the machine running the test play no part.
            TfrmMain window(folder.Path(), [](const QString &) { return QStringList{QStringLiteral("COM1")}; });
            window.show();
            QVERIFY(window.isVisible());
            QCOMPARE(boxes.Texts().size(), shown.asksForProduct ? 1 : 0);
            if (!shown.asksForProduct) {
                const TProduct &product = window.Flow().Product();
                QCOMPARE(product.Model, QStringLiteral("LC-1"));
                if (!shown.name.isEmpty())
                    QCOMPARE(product.Name, shown.name);
                // QCOMPARE allows doubles a relative tolerance, which shrinks to nothing at 0: the
                // 1e-400 row passes only on exactly 0.
                QCOMPARE(product.ExcitedVoltage, shown.excitation);
                // Compared with the loaded name, not the expected one, so rows that accept any
                // name check the label as well.
                QCOMPARE(window.lblProductName->text(), product.Name);
            }
        }
        QCOMPARE(ReadBytes(folder.ConfigPath()), config);
        QCOMPARE(ReadBytes(folder.CataloguePath()), catalogue);
        QCOMPARE(ReadBytes(folder.LocalPath()), local);
    }

    // A file that cannot be read is read as empty and never written over.
    void folderInPlaceOfAFileIsLeftAlone_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("asksForProduct");
        QTest::newRow("config.ini") << "config.ini" << true;
        QTest::newRow("Products.dbs") << "Products.dbs" << true;
        QTest::newRow("tovrin.ini") << "tovrin.ini" << false;
    }

    void folderInPlaceOfAFileIsLeftAlone()
    {
        QFETCH(QString, name);
        QFETCH(bool, asksForProduct);
        TestSupport::SettingsFolder folder({.config = GoodConfig, .catalogue = GoodCatalogue});
        QVERIFY(folder.Valid());
        // The file must go before a folder can take its name. The result is not checked, since no
        // tovrin.ini was asked for above.
        QFile::remove(folder.FilePath(name));
        // The inner folder keeps the outer one from being empty, so a plain remove cannot delete
        // it, and a folder deleted and made anew would lack it.
        QVERIFY(QDir(folder.Path()).mkpath(name + QStringLiteral("/inside")));
        {
            TestSupport::BoxRecorder boxes;
            if (asksForProduct)
                boxes.Expect(NoProduct);
            TfrmMain window(folder.Path(), [](const QString &) { return QStringList{QStringLiteral("COM1")}; });
            window.show();
            QVERIFY(window.isVisible());
            QCOMPARE(boxes.Texts().size(), asksForProduct ? 1 : 0);
        }
        QVERIFY(QFileInfo(folder.FilePath(name)).isDir());
        QVERIFY(QFileInfo::exists(folder.FilePath(name + QStringLiteral("/inside"))));
        // The name now taken by a folder has no bytes to compare; the other files must still hold
        // what was written.
        if (name != QStringLiteral("config.ini"))
            QCOMPARE(ReadBytes(folder.ConfigPath()), GoodConfig);
        if (name != QStringLiteral("Products.dbs"))
            QCOMPARE(ReadBytes(folder.CataloguePath()), GoodCatalogue);
    }
};

QTEST_MAIN(TestFileFaults)
#include "test_file_faults.moc"
