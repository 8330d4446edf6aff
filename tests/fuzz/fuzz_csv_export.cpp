// The board history's CSV export: a session whose texts hold anything (quotes, commas, line
// breaks, NUL, any language) is recorded, exported and read back by a strict reader of its own;
// every field comes back out exactly (a text a spreadsheet would run as a formula with a quote
// before it), and the file holds nothing a strict reader refuses.
//
// Input: station, serial, product, operator and port, as UTF-8, apart by 0xFF bytes.
#include "CsvExport.h"
#include "FuzzFailure.h"
#include "RecordStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <optional>

namespace {

[[noreturn]] void fail(const char *what, const QByteArray &detail = {})
{
    FuzzFailure("csv export", what, detail.toPercentEncoding(" ,").constData());
}

// RFC 4180, strictly: CRLF after every record, quotes only around a whole field and doubled
// inside it, no bare CR, LF or quote outside quotes.
std::optional<QList<QList<QByteArray>>> ReadCsv(const QByteArray &bytes)
{
    QList<QList<QByteArray>> records;
    QList<QByteArray> record;
    qsizetype i = 0;
    const qsizetype n = bytes.size();
    while (i < n) {
        QByteArray field;
        if (bytes[i] == '"') {
            for (++i;; ++i) {
                if (i >= n)
                    return std::nullopt;
                if (bytes[i] != '"') {
                    field += bytes[i];
                } else if (i + 1 < n && bytes[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    ++i;
                    break;
                }
            }
        } else {
            for (; i < n && bytes[i] != ',' && bytes[i] != '\r'; ++i) {
                if (bytes[i] == '"' || bytes[i] == '\n')
                    return std::nullopt;
                field += bytes[i];
            }
        }
        record << field;
        if (i < n && bytes[i] == ',') {
            ++i;
            continue;
        }
        if (i + 1 >= n || bytes[i] != '\r' || bytes[i + 1] != '\n')
            return std::nullopt;
        i += 2;
        records << record;
        record.clear();
    }
    if (!record.isEmpty())
        return std::nullopt;
    return records;
}

struct History {
    QTemporaryDir folder{
        QFile::exists(QStringLiteral("/dev/shm")) ? QStringLiteral("/dev/shm/fuzz_csv_export-XXXXXX") : QString()};
    RecordStore store;
    QDateTime next{QDate(2026, 1, 1), QTime(0, 0), Qt::UTC};

    History()
    {
        if (!folder.isValid() || !store.Open(folder.path(), {}))
            fail("the history cannot be opened", store.Error().toUtf8());
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // One database for the whole run; each input's session gets a start time of its own, which
    // the export's filter picks alone.
    static History history;
    QList<QString> texts;
    for (const QByteArray &part :
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)).split('\xff')) {
        // SQLite reads its stored UTF-8 back with U+FFFE and U+FFFF as U+FFFD; no one types
        // these two noncharacters, so they are left out here rather than expected back.
        QString text = QString::fromUtf8(part);
        text.replace(QChar(0xFFFE), QChar::ReplacementCharacter).replace(QChar(0xFFFF), QChar::ReplacementCharacter);
        texts << text;
    }
    texts.resize(5);

    RecordStore::Session session;
    session.station = texts[0];
    session.serial = texts[1];
    session.operatorName = texts[3];
    session.port = texts[4];
    session.programVersion = QStringLiteral("0.1.0");
    session.started = history.next;
    history.next = history.next.addMSecs(1);
    RecordStore::Step close;
    close.kind = QStringLiteral("Close");
    close.at = session.started;
    close.productModel = texts[2];
    close.outcome = QStringLiteral("Finished");
    if (!history.store.StartSession(session) || !history.store.AppendStep(session.id, close))
        fail("a session is not recorded", history.store.Error().toUtf8());

    RecordStore::Filter filter;
    filter.from = filter.to = session.started;
    const QString path = history.folder.filePath(QStringLiteral("sessions.csv"));
    const CsvExport::Result result = CsvExport::Write(history.store, filter, path);
    if (!result.ok || result.rows != 1)
        fail("the export failed", result.error.toUtf8());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail("the exported file cannot be read");
    const QByteArray bytes = file.readAll();

    const std::optional<QList<QList<QByteArray>>> records = ReadCsv(bytes);
    if (!records)
        fail("the file is not strict CSV", bytes);
    const QStringList columns = CsvExport::Columns();
    if (records->size() != 2 || (*records)[0].size() != columns.size() || (*records)[1].size() != columns.size())
        fail("the file is not a header and one row of every column", bytes);
    const auto field = [&](const char *column) {
        const QByteArray &raw = (*records)[1][columns.indexOf(QLatin1String(column))];
        if (QString::fromUtf8(raw).toUtf8() != raw)
            fail("a field is not UTF-8", bytes);
        return QString::fromUtf8(raw);
    };
    const std::pair<const char *, QString> expected[] = {{"session", QString::number(session.id)},
        {"station", texts[0]}, {"serial", texts[1]}, {"product", texts[2]}, {"operator", texts[3]}, {"port", texts[4]},
        {"started_utc", session.started.toString(Qt::ISODateWithMs)}};
    for (const auto &[column, text] : expected)
        if (field(column) != CsvExport::Inert(text))
            fail("a field does not come back out as recorded",
                QByteArray(column) + ": " + text.toUtf8() + " became " + field(column).toUtf8());
    return 0;
}
