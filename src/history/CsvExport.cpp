#include "CsvExport.h"

#include <QDir>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>

namespace CsvExport {

QStringList Columns()
{
    return {QStringLiteral("session"), QStringLiteral("started_utc"), QStringLiteral("ended_utc"),
        QStringLiteral("station"), QStringLiteral("operator"), QStringLiteral("program_version"), QStringLiteral("port"),
        QStringLiteral("serial"), QStringLiteral("product"), QStringLiteral("result")};
}

QString Field(const QString &text)
{
    // Blanks at either end are quoted too: some spreadsheets trim them from bare fields.
    const bool quote = text.contains(QLatin1Char('"')) || text.contains(QLatin1Char(',')) ||
        text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) ||
        (!text.isEmpty() && (text.front().isSpace() || text.back().isSpace()));
    if (!quote)
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QByteArray Line(const QStringList &fields)
{
    QStringList quoted;
    quoted.reserve(fields.size());
    for (const QString &f : fields)
        quoted << Field(f);
    return (quoted.join(QLatin1Char(',')) + QLatin1String("\r\n")).toUtf8();
}

namespace {

Result Refused(const QString &path, const QString &cause)
{
    return {false, 0,
        QStringLiteral("The CSV file %1 was not written: %2. Choose a folder you can write to with free space.")
            .arg(QDir::toNativeSeparators(path), cause)};
}

} // namespace

Result Write(const RecordStore &store, const RecordStore::Filter &filter, const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Refused(path, file.errorString());
    QVariantList values;
    QSqlQuery q(store.Database());
    q.setForwardOnly(true);
    bool ran = q.prepare(QStringLiteral("SELECT id, started_utc, ended_utc, station, operator, program_version, port, "
                                        "serial, product_model, result FROM session_list WHERE %1 ORDER BY id")
                             .arg(RecordStore::FilterClause(filter, values)));
    for (const QVariant &v : values)
        q.addBindValue(v);
    ran = ran && q.exec();
    if (!ran) {
        file.cancelWriting();
        return {false, 0,
            QStringLiteral("The board history could not be read: %1. Check that the records database is reachable.")
                .arg(q.lastError().text())};
    }
    const int columns = static_cast<int>(Columns().size());
    Result result{true, 0, {}};
    QByteArray buffer = Line(Columns());
    QStringList fields;
    while (q.next()) {
        fields.clear();
        for (int c = 0; c < columns; ++c)
            fields << q.value(c).toString();
        buffer += Line(fields);
        ++result.rows;
        // Written in blocks: one write per row costs more than the query.
        if (buffer.size() >= (1 << 16)) {
            if (file.write(buffer) != buffer.size())
                break;
            buffer.clear();
        }
    }
    if (q.lastError().isValid()) {
        file.cancelWriting();
        return {false, 0,
            QStringLiteral("The board history could not be read to its end: %1. Nothing was written.")
                .arg(q.lastError().text())};
    }
    // Qt 6.4's commit ignores a failed flush, so the flush is checked here.
    if (file.write(buffer) != buffer.size() || !file.flush() || file.error() != QFileDevice::NoError) {
        const QString cause = file.errorString();
        file.cancelWriting();
        return Refused(path, cause);
    }
    if (!file.commit())
        return Refused(path, file.errorString());
    return result;
}

} // namespace CsvExport
