// The optional Tolerance key: read when present, 0.1 when absent or not a positive number, and
// never written by a product save, so a file without it keeps its bytes.
#include "CatalogueStore.h"
#include "ProfileFile.h"
#include "SettingsFolder.h"

#include <QTest>

class TestProductTolerance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Zero, a negative number and text fall back to the same 0.1 as a missing key, so a bad entry
    // cannot leave a product with a tolerance of 0 or less.
    void toleranceReadsAsGivenOrDefault_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<double>("tolerance");
        QTest::newRow("absent") << QByteArray() << 0.1;
        QTest::newRow("given") << QByteArray("Tolerance=0.05\n") << 0.05;
        QTest::newRow("zero") << QByteArray("Tolerance=0\n") << 0.1;
        QTest::newRow("negative") << QByteArray("Tolerance=-1\n") << 0.1;
        QTest::newRow("text") << QByteArray("Tolerance=tight\n") << 0.1;
    }
    void toleranceReadsAsGivenOrDefault()
    {
        QFETCH(QByteArray, line);
        QFETCH(double, tolerance);
        // The row's line is appended last, so it lands in section P1; the absent row appends
        // nothing.
        TestSupport::SettingsFolder folder({.catalogue = "[P1]\nName=One\nOutputHigh=5\n" + line});
        ProfileFile file(folder.CataloguePath());
        QCOMPARE(CatalogueStore::ReadProduct(file, QStringLiteral("P1")).Tolerance, tolerance);
    }

    void saveKeepsTheFileAsItWasAboutTolerance_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("without the key") << QByteArray();
        QTest::newRow("with the key") << QByteArray("Tolerance=0.02\n");
    }
    void saveKeepsTheFileAsItWasAboutTolerance()
    {
        QFETCH(QByteArray, line);
        TestSupport::SettingsFolder folder({.catalogue = QByteArray("[P1]\n") + line});
        // The one ProfileFile serves the reads and both saves, while the bytes are read from disk
        // separately.
        ProfileFile file(folder.CataloguePath());
        TProduct product = CatalogueStore::ReadProduct(file, QStringLiteral("P1"));
        CatalogueStore::WriteProduct(file, product);
        const QByteArray once = TestSupport::ReadBytes(folder.CataloguePath());
        // The bytes are taken after the first save because that save may add other keys to the
        // bare section. With no Tolerance line both sides are false; with one, both are true.
        QCOMPARE(once.contains("Tolerance"), !line.isEmpty());
        // A second save of the same product changes no byte.
        CatalogueStore::WriteProduct(file, CatalogueStore::ReadProduct(file, QStringLiteral("P1")));
        QCOMPARE(TestSupport::ReadBytes(folder.CataloguePath()), once);
        // The value must survive two saves: 0.02 where the key was given, and the default 0.1
        // still applied on reading where it was not.
        QCOMPARE(CatalogueStore::ReadProduct(file, QStringLiteral("P1")).Tolerance, line.isEmpty() ? 0.1 : 0.02);
    }
};

QTEST_GUILESS_MAIN(TestProductTolerance)
#include "test_product_tolerance.moc"
