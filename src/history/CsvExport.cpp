/*
 * Exports the board history as CSV, with one row per session or one row per reading. Write and
 * WriteMeasurements each take their SQL from SessionQueries and pair it with a function that turns
 * the current record into a list of fields. WriteRows runs the query, sends each list through Line
 * and Field for quoting, and commits the file only after the last row. Failures come back as a
 * Result with a message. Fields are matched to headings by position alone, so a change to a column
 * list needs the same change in its row function.
 */
#include "CsvExport.h"

#include "ExportFile.h"
#include "SessionQueries.h"

#include "Judge.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>
#include <functional>

namespace CsvExport {

// The order must follow the row function in Write, which yields 25 fields for these 25 headings.
QStringList Columns()
{
    return {QStringLiteral("session"), QStringLiteral("started_utc"), QStringLiteral("ended_utc"),
        QStringLiteral("station"), QStringLiteral("operator"), QStringLiteral("program_version"),
        QStringLiteral("port"), QStringLiteral("serial"), QStringLiteral("product"), QStringLiteral("result"),
        QStringLiteral("reason"), QStringLiteral("tolerance_pct"), QStringLiteral("as_found_no_load"),
        QStringLiteral("as_found_loaded"), QStringLiteral("as_found_no_load_error_pct"),
        QStringLiteral("as_found_loaded_error_pct"), QStringLiteral("as_left_no_load"),
        QStringLiteral("as_left_loaded"), QStringLiteral("as_left_no_load_error_pct"),
        QStringLiteral("as_left_loaded_error_pct"), QStringLiteral("bank"), QStringLiteral("source"),
        QStringLiteral("decision_rule"), QStringLiteral("as_left_u_pct"), QStringLiteral("tur")};
}

// The row function in WriteMeasurements fills these in order; the last eight, from
// meter_half_width on, come from TermFields.
QStringList MeasurementColumns()
{
    return {QStringLiteral("session"), QStringLiteral("serial"), QStringLiteral("product"), QStringLiteral("step"),
        QStringLiteral("step_kind"), QStringLiteral("point"), QStringLiteral("value"), QStringLiteral("unit"),
        QStringLiteral("desired"), QStringLiteral("source"), QStringLiteral("instrument"), QStringLiteral("at_utc"),
        QStringLiteral("registers"), QStringLiteral("u"), QStringLiteral("decision_rule"), QStringLiteral("tur"),
        QStringLiteral("u_worst_case"), QStringLiteral("meter_half_width"), QStringLiteral("meter_range"),
        QStringLiteral("source_half_width"), QStringLiteral("readings_error"), QStringLiteral("settling_tail"),
        QStringLiteral("coverage"), QStringLiteral("readings"), QStringLiteral("time_constant_ms")};
}

// Spreadsheets may run text that starts with one of these characters as a formula, so an
// apostrophe goes in front. Plain numbers are exempt so that they stay numbers: -0.35 is
// unchanged, while -12-4 becomes '-12-4.
QString Inert(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][+-]?[0-9]+)?$"));
    // The empty test must come first, because front() may not be called on an empty string.
    if (text.isEmpty() || !QStringView(u"=+-@\t\r").contains(text.front()) || number.match(text).hasMatch())
        return text;
    return QLatin1Char('\'') + text;
}

QString Field(const QString &input)
{
    // Done before quoting, since a quote mark in front would hide the leading character from
    // Inert. The text =SUM(1,2) ends as "'=SUM(1,2)".
    const QString text = Inert(input);
    // Blanks at either end are quoted too: some spreadsheets trim them from bare fields.
    const bool quote = text.contains(QLatin1Char('"')) || text.contains(QLatin1Char(',')) ||
        text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) ||
        (!text.isEmpty() && (text.front().isSpace() || text.back().isSpace()));
    if (!quote)
        return text;
    QString quoted = text;
    // Inside a quoted field a quote mark is written twice: 5" pipe becomes "5"" pipe".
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

// The shortest text that reads back as the same double, with a point as decimal sign in every
// locale. NaN and infinity give an empty field, which the row functions rely on when a ratio
// cannot be formed.
QString Number(double value)
{
    return std::isfinite(value) ? QString::number(value, 'g', QLocale::FloatingPointShortest) : QString();
}

namespace {

// The cause is set into the sentence before its full stop, so it should not end with one.
Result Refused(const QString &path, const QString &cause)
{
    return {
        false, 0, QStringLiteral("The CSV file %1 was not written: %2.").arg(QDir::toNativeSeparators(path), cause)};
}

// A stored number, empty when NULL.
QString NumberField(const QVariant &value) { return value.isNull() ? QString() : CsvExport::Number(value.toDouble()); }

// The fields of one row of the query, from its current record.
using RowOf = std::function<QStringList(const QSqlQuery &)>;

// Runs the query and writes its rows under columns; nothing is left at path unless all of them
// were written.
Result WriteRows(const RecordStore &store, const QString &sql, const QVariantList &values, const QStringList &columns,
    const RowOf &row, const QString &path)
{
    // Opened before the query runs, so a path that cannot be written is reported without reading
    // the history.
    ExportFile file(path);
    if (!file.Open())
        return Refused(path, file.Cause());
    QSqlQuery q;
    QString error;
    if (!SessionQueries::Run(store, sql, values, q, error)) {
        file.Cancel();
        return {false, 0,
            QStringLiteral("The board history could not be read: %1. Check that the records database is reachable.")
                .arg(error)};
    }
    Result result{true, 0, {}};
    // The heading goes into the buffer first, so a filter that matches nothing still gives a file
    // with its heading and a count of 0 rows.
    QByteArray buffer = Line(columns);
    while (q.next()) {
        buffer += Line(row(q));
        ++result.rows;
        // Written in blocks: one write per row costs more than the query.
        if (buffer.size() >= (1 << 16)) {
            if (!file.Write(buffer)) {
                file.Cancel();
                return Refused(path, file.Cause());
            }
            buffer.clear();
        }
    }
    // next() returns false both at the end and on an error; without this test a read broken off
    // midway would be committed as a complete export.
    if (q.lastError().isValid()) {
        file.Cancel();
        return {false, 0,
            QStringLiteral("The board history could not be read to its end: %1. Nothing was written.")
                .arg(q.lastError().text())};
    }
    // Writes what is left since the last full block of 65536 bytes; a small export is written
    // entirely here.
    if (!file.Write(buffer)) {
        file.Cancel();
        return Refused(path, file.Cause());
    }
    if (!file.Commit())
        return Refused(path, file.Cause());
    return result;
}

// The pair of the two readings at first, when both are there; its errors come from the one formula.
std::optional<RecordStore::Measurement> PairAt(const QSqlQuery &q, int first)
{
    // The no-load reading starts at first and the loaded one follows ReadingWidth columns later.
    // One reading alone makes no pair.
    const std::optional<RecordStore::Reading> noLoad = SessionQueries::ReadingAt(q, first);
    const std::optional<RecordStore::Reading> loaded = SessionQueries::ReadingAt(q, first + SessionQueries::ReadingWidth);
    if (!noLoad || !loaded)
        return std::nullopt;
    return Judge::PairOf(*noLoad, *loaded);
}

// A missing pair still gives four empty fields, so the columns after it keep their places.
QStringList PairFields(const std::optional<RecordStore::Measurement> &m)
{
    if (!m)
        return {QString(), QString(), QString(), QString()};
    return {Number(m->measuredLow), Number(m->measuredHigh), Number(m->errorLowPct), Number(m->errorHighPct)};
}

// The parts of a reading's U as stored, in the columns' order; empty fields when not recorded.
QStringList TermFields(const QVariant &json)
{
    static const char *const parts[] = {"meterHalfWidth", "meterRange", "sourceHalfWidth", "readingsError",
        "settlingTail", "coverage", "readings", "timeConstantMs"};
    // NULL or unreadable JSON gives an empty object, and so eight empty fields rather than a
    // shorter row.
    const QJsonObject o = QJsonDocument::fromJson(json.toString().toUtf8()).object();
    QStringList fields;
    for (const char *part : parts) {
        const QJsonValue v = o.value(QLatin1String(part));
        fields << (v.isDouble() ? Number(v.toDouble()) : QString());
    }
    return fields;
}

// "0:0x1234 1:0x4A30 ..." from the stored JSON array of [address, word].
QString Registers(const QVariant &json)
{
    QStringList words;
    for (const QJsonValue &pair : QJsonDocument::fromJson(json.toString().toUtf8()).array()) {
        const QJsonArray a = pair.toArray();
        // Pads the word to four hex digits: the pair [1, 18992] becomes 1:0x4A30, and a word of 10
        // becomes 0x000A.
        words << QStringLiteral("%1:0x%2")
                     .arg(a.at(0).toInt())
                     .arg(QString::number(a.at(1).toInt(), 16).toUpper().rightJustified(4, QLatin1Char('0')));
    }
    return words.join(QLatin1Char(' '));
}

} // namespace

Result Write(const RecordStore &store, const RecordStore::Filter &filter, const QString &path)
{
    QVariantList values;
    const QString sql = SessionQueries::SessionsWithPairs(filter, values);
    constexpr int Head = 11; // session to reason, as they are
    constexpr int Found = SessionQueries::PairsFrom;
    // The as-found pair takes two readings' worth of columns, so the as-left pair starts right
    // after them.
    constexpr int Left = Found + 2 * SessionQueries::ReadingWidth;
    const auto row = [](const QSqlQuery &q) {
        QStringList fields;
        fields.reserve(Head + 11);
        for (int c = 0; c < Head; ++c)
            fields << q.value(c).toString();
        fields << NumberField(q.value(11));
        const std::optional<RecordStore::Measurement> found = PairAt(q, Found);
        const std::optional<RecordStore::Measurement> left = PairAt(q, Left);
        fields << PairFields(found) << PairFields(left);
        // NULL is tested first because toInt() would turn it into bank 0.
        fields << (q.value(12).isNull() ? QString() : QString::number(q.value(12).toInt()));
        // The as-left pair's source comes first, and the as-found one stands in when there is no
        // as-left pair.
        fields << (left ? left->source : found ? found->source : QString());
        // Empty for a session without a verdict, or judged before rules were recorded (simple).
        fields << q.value(SessionQueries::RuleAt).toString();
        // Without an as-left pair u is NaN, the division below stays NaN, and Number leaves both
        // fields empty. With a tolerance of 0.1 % and u of 0.02 %, the ratio is 5.
        const double u = left ? left->WorstUncertaintyPct() : std::nan("");
        fields << Number(u) << Number(q.value(11).toDouble() / u);
        return fields;
    };
    return WriteRows(store, sql, values, Columns(), row, path);
}

Result WriteMeasurements(const RecordStore &store, const RecordStore::Filter &filter, const QString &path)
{
    QVariantList values;
    const QString sql = SessionQueries::Readings(filter, values);
    const auto row = [](const QSqlQuery &q) {
        QStringList fields{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
            q.value(4).toString(), q.value(5).toString(), NumberField(q.value(6)), q.value(7).toString(),
            NumberField(q.value(8)), q.value(9).toString(), q.value(10).toString(), q.value(11).toString(),
            Registers(q.value(12))};
        // U in the reading's unit; its TUR against the session's tolerance over the product's span.
        const double u = q.value(13).isNull() ? std::nan("") : q.value(13).toDouble();
        // The span comes from the product stored with the row as JSON, and is needed to turn U
        // into percent of span.
        const double span =
            Judge::ProductSpan(QJsonDocument::fromJson(q.value(18).toString().toUtf8()).object().toVariantMap());
        // U is divided by the span's size, so a falling output does not make the ratio negative.
        // With U 0.004, span 16 and tolerance 0.1 %, U is 0.025 % of span and the ratio 4. A NULL
        // U leaves the field empty.
        fields << NumberField(q.value(13)) << q.value(17).toString()
               << Number(q.value(16).toDouble() / (u / std::fabs(span) * 100));
        fields << NumberField(q.value(14)) << TermFields(q.value(15));
        return fields;
    };
    return WriteRows(store, sql, values, MeasurementColumns(), row, path);
}

} // namespace CsvExport
