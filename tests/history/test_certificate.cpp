// A certificate rendered to PDF and read back as text by pdftotext holds the session's numbers.
#include "Certificate.h"
#include "HistoryFill.h"
#include "SettingsFolder.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace {

QString PdfText(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    // Columns are laid out with runs of blanks; one blank is enough to match on.
    return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

} // namespace

class CertificateTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void pdfHoldsTheRecordedNumbers();
    void verdictFollowsTheProductTolerance_data();
    void verdictFollowsTheProductTolerance();
    void meterIsNamedWhenTheValuesWereRead_data();
    void meterIsNamedWhenTheValuesWereRead();
    void numberIsTheSameEachTimeAndTellsStationsApart();
    void missingSessionIsNamed();
};

void CertificateTest::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QFAIL("pdftotext (poppler-utils) is missing: scripts/setup installs it");
}

void CertificateTest::pdfHoldsTheRecordedNumbers()
{
    TestSupport::SettingsFolder folder;
    RecordStore store;
    QVERIFY2(store.Open(folder.Path(), {}), qPrintable(store.Error()));
    const qint64 id = HistoryFill::Record(store, {});
    QVERIFY(id > 0);
    QString error;
    const std::optional<Certificate> certificate = Certificate::Load(store, id, error);
    QVERIFY2(certificate, qPrintable(error));
    const QString path = folder.FilePath(QStringLiteral("certificate.pdf"));
    QVERIFY2(certificate->WritePdf(path, error), qPrintable(error));

    const QString text = PdfText(path);
    QVERIFY2(!text.isEmpty(), "pdftotext read nothing");
    const QStringList expected{certificate->Number(), QStringLiteral("SN-1001"), QStringLiteral("/dev/ttyUSB0"),
        QStringLiteral("line-3"), QStringLiteral("mara"), QStringLiteral("WB-5V"), QStringLiteral("2026-11-03 08:15:00 UTC"),
        // high: desired, as found, its error, as left, its error; then low
        QStringLiteral("High 5.0000 5.0123 0.246 % 5.0021 0.042 %"), QStringLiteral("Low 0.0000 0.0087 0.174 % -0.0012 -0.024 %"),
        QStringLiteral("Bank 2 (count 2), checksum 0xBEEF"), QStringLiteral("72 0x0125 0x0125 ok"),
        QStringLiteral("73 0x4A30 0x4A30 ok"), QStringLiteral("77 0xBEEF 0xBEEF ok"), QStringLiteral("typed by the operator"),
        QStringLiteral("Tolerance 0.1")};
    for (const QString &e : expected)
        QVERIFY2(text.contains(e), qPrintable(QStringLiteral("'%1' is not in: %2").arg(e, text)));
}

void CertificateTest::verdictFollowsTheProductTolerance_data()
{
    QTest::addColumn<QString>("tolerance"); // empty: no key
    QTest::addColumn<bool>("burn");
    QTest::addColumn<QString>("verdict");
    QTest::newRow("within") << QStringLiteral("0.1") << true << QStringLiteral("PASS: as-left error 0.042 % of span is within the tolerance of ±0.1 %.");
    QTest::newRow("outside") << QStringLiteral("0.03") << true << QStringLiteral("FAIL: as-left error 0.042 % of span is outside the tolerance of ±0.03 %.");
    QTest::newRow("no tolerance") << QString() << true << QStringLiteral("No tolerance set for this product.");
    QTest::newRow("not burned: last pair is as left") << QStringLiteral("0.05") << false
                                                      << QStringLiteral("PASS: as-left error 0.042 % of span is within the tolerance of ±0.05 %.");
}

void CertificateTest::verdictFollowsTheProductTolerance()
{
    QFETCH(QString, tolerance);
    QFETCH(bool, burn);
    QFETCH(QString, verdict);
    TestSupport::SettingsFolder folder;
    RecordStore store;
    QVERIFY2(store.Open(folder.Path(), {}), qPrintable(store.Error()));
    HistoryFill::Board board;
    board.burn = burn;
    if (tolerance.isEmpty())
        board.productValues.remove(QStringLiteral("Tolerance"));
    else
        board.productValues[QStringLiteral("Tolerance")] = tolerance;
    QString error;
    const std::optional<Certificate> certificate = Certificate::Load(store, HistoryFill::Record(store, board), error);
    QVERIFY2(certificate, qPrintable(error));
    QCOMPARE(certificate->Verdict(), verdict);
    QVERIFY(certificate->Html().contains(verdict.toHtmlEscaped()));
}

void CertificateTest::meterIsNamedWhenTheValuesWereRead_data()
{
    QTest::addColumn<QString>("meter"); // empty: typed
    QTest::addColumn<QString>("line");
    QTest::newRow("typed") << QString() << QStringLiteral("typed by the operator");
    QTest::newRow("read") << QStringLiteral("ACME,DMM-6,0001,1.0") << QStringLiteral("read from ACME,DMM-6,0001,1.0");
}

void CertificateTest::meterIsNamedWhenTheValuesWereRead()
{
    QFETCH(QString, meter);
    QFETCH(QString, line);
    TestSupport::SettingsFolder folder;
    RecordStore store;
    QVERIFY2(store.Open(folder.Path(), {}), qPrintable(store.Error()));
    HistoryFill::Board board;
    board.meter = meter;
    QString error;
    const std::optional<Certificate> certificate = Certificate::Load(store, HistoryFill::Record(store, board), error);
    QVERIFY2(certificate, qPrintable(error));
    QCOMPARE(certificate->Meter(), line);
    QVERIFY(certificate->Html().contains(QStringLiteral("<b>Meter:</b> ") + line.toHtmlEscaped()));
}

void CertificateTest::numberIsTheSameEachTimeAndTellsStationsApart()
{
    QCOMPARE(Certificate::Number(QStringLiteral("line-3"), 42), Certificate::Number(QStringLiteral("line-3"), 42));
    QVERIFY(Certificate::Number(QStringLiteral("line-3"), 42).startsWith(QStringLiteral("TOV-42-")));
    QVERIFY(Certificate::Number(QStringLiteral("line-3"), 42) != Certificate::Number(QStringLiteral("line-4"), 42));
    QVERIFY(Certificate::Number(QStringLiteral("line-3"), 42) != Certificate::Number(QStringLiteral("line-3"), 43));
}

void CertificateTest::missingSessionIsNamed()
{
    TestSupport::SettingsFolder folder;
    RecordStore store;
    QVERIFY2(store.Open(folder.Path(), {}), qPrintable(store.Error()));
    QString error;
    QVERIFY(!Certificate::Load(store, 999, error));
    QVERIFY2(error.contains(QStringLiteral("no board session 999")), qPrintable(error));
}

QTEST_MAIN(CertificateTest)
#include "test_certificate.moc"
