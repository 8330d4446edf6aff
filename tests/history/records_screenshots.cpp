// The README's pictures of the records window and of a certificate's first page, from a made-up
// history of forty boards, offscreen. usage: records_screenshots DIR (writes records-window.png
// and certificate.pdf; pdftoppm -png -r 100 -f 1 -l 1 turns the PDF into docs/images/certificate.png).
#include "Certificate.h"
#include "HistoryFill.h"
#include "RecordsWindow.h"

#include <QApplication>
#include <QTableView>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: records_screenshots DIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir dir;
    RecordStore store;
    if (!store.Open(dir.path(), {})) {
        std::fprintf(stderr, "%s\n", qPrintable(store.Error()));
        return 1;
    }
    const QStringList products{QStringLiteral("WB-5V"), QStringLiteral("WB-10V"), QStringLiteral("CUR-4-20")};
    qint64 chosen = -1;
    for (int i = 0; i < 40; ++i) {
        HistoryFill::Board b;
        b.serial = QStringLiteral("LC-2611-%1").arg(400 + i, 4, 10, QLatin1Char('0'));
        b.station = i % 3 ? QStringLiteral("line-3") : QStringLiteral("line-4");
        b.product = products[i % 3];
        b.started = QDateTime(QDate(2026, 11, 3 + i / 10), QTime(8, 15).addSecs(i * 420), Qt::UTC);
        b.burn = i % 5 != 2;
        // A few of each verdict: out of tolerance, and burned without a reading after the correction.
        if (i % 7 == 3)
            b.productValues[QStringLiteral("Tolerance")] = QStringLiteral("0.03");
        if (i % 11 == 5)
            b.asLeft.reset();
        b.asFound.loaded = 5.0123 - i * 0.0007;
        // The certificate's board: read by a registered meter, signed in by name, for an order.
        if (i == 39) {
            b.person = QStringLiteral("Ann Smith");
            b.order = QStringLiteral("PO-4711");
            b.meter = QStringLiteral("ACME,DMM-6,MY4711,1.0");
            b.references = {{QStringLiteral("meter"), b.meter, QStringLiteral("MY4711"), QStringLiteral("K-0815-2026"),
                                QDate(2027, 3, 31), 0.0035, 0.0005, 10},
                {QStringLiteral("source"), QStringLiteral("ACME,BRS-2,BR22,2.0"), QStringLiteral("BR22"),
                    QStringLiteral("K-0816-2026"), QDate(2027, 1, 15), 0.002, 0.001, 5}};
            b.uncertainty = 0.0004;
            b.entered = {{QStringLiteral("InputZero"), QStringLiteral("0")},
                {QStringLiteral("InputSpan"), QStringLiteral("2")},
                {QStringLiteral("DesireOutLow"), QStringLiteral("0")},
                {QStringLiteral("DesireOutHigh"), QStringLiteral("5")}};
        }
        const qint64 id = HistoryFill::Record(store, b);
        if (i == 39)
            chosen = id;
    }
    RecordsWindow w(store);
    w.resize(1200, 720);
    w.show();
    w.SelectRow(0);
    w.findChild<QTableView *>(QStringLiteral("sessionTable"))->resizeColumnsToContents();
    app.processEvents();
    QString error;
    Certificate::Laboratory laboratory;
    laboratory.name = QStringLiteral("Northfield Calibration Ltd");
    laboratory.address = {QStringLiteral("12 Mill Lane"), QStringLiteral("Northfield NF3 4QT")};
    const std::optional<Certificate> certificate = Certificate::Load(store, chosen, error, laboratory);
    if (!w.grab().save(out + QStringLiteral("/records-window.png")) || !certificate ||
        !certificate->WritePdf(out + QStringLiteral("/certificate.pdf"), error)) {
        std::fprintf(stderr, "the pictures were not written: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
