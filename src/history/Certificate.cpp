/*
 * Turns one board session of the record store into a printable certificate or test report. Load
 * gathers the session, its steps, the as-found and as-left pair, the verdict, the last check and
 * the logo into one object, and the const methods derive their text and pictures from it. Burn and
 * References pick out the steps and instruments that the wording rests on, and Certifies decides
 * which kind of document it is. Html names its pictures "plot" and "logo"; Pdf registers them
 * under those names, lays the text out and paints it page by page. WritePdf then puts the finished
 * bytes into a file.
 */
#include "Certificate.h"

#include "ExportFile.h"
#include "Judge.h"
#include "LocalSettings.h"
#include "ProfileFile.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace {

// What the rule a board was judged by guarantees, as the certificate states it.
QString RuleStatement(DecisionRule rule)
{
    // Simple leaves the switch for the return below it, so each path yields a text. A rule added
    // to the enum without a case here would be printed as simple acceptance.
    switch (rule) {
    case DecisionRule::Guarded:
        // As worded, a tolerance of 0.1 % with U = 0.02 % turns down an error of 0.09 %, since
        // 0.09 + 0.02 = 0.11; simple acceptance would take it.
        return QStringLiteral(
            "<p><b>Decision rule:</b> guarded acceptance. A board passes only when |error| + U ≤ "
            "tolerance at both points (a guard band of U): the risk that a board which passes is "
            "outside the tolerance is at most 2.5 %, with the effects independent of each other.</p>");
    case DecisionRule::GuardedWorst:
        return QStringLiteral("<p><b>Decision rule:</b> guarded acceptance, worst case. A board passes only when "
                              "|error| + w ≤ tolerance at both points, where w adds the meter's and the bridge "
                              "source's stated accuracies as they are and the random parts at k = 2: a board "
                              "that passes is within the tolerance even with both references at their stated limits "
                              "in the same direction, at a risk of at most 2.5 % from the random parts.</p>");
    case DecisionRule::Simple:
        break;
    }
    return QStringLiteral("<p><b>Decision rule:</b> simple acceptance. A board passes when |error| ≤ tolerance at both "
                          "points, without a guard band: a result close to the limit may be outside it (up to a 50 % "
                          "risk right at the limit).</p>");
}

// Row and Table insert their cells as HTML, so free text has to pass through here first: a serial
// such as A<1 would otherwise be read as the start of a tag.
QString Esc(const QString &text) { return text.toHtmlEscaped(); }

QString Utc(const QDateTime &time)
{
    // Converted to UTC before formatting, so the letters quoted in the pattern hold for a time
    // given in another zone. An invalid time gives a dash.
    return time.isValid() ? time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'")) : QStringLiteral("—");
}

// Four decimals, so 1.99996 prints as 2.0000; NaN and infinity give a dash instead of a number.
QString Value(double v) { return std::isfinite(v) ? QString::number(v, 'f', 4) : QStringLiteral("—"); }
// The figures every report prints: the station's as-left error and this one agree to the digit.
QString Percent(double v) { return std::isfinite(v) ? PercentText(v) + QStringLiteral(" %") : QStringLiteral("—"); }
QString Hex(unsigned v)
{
    // Pads to four digits, so 42 prints as 0x002A. Only the digits are put in upper case, and a
    // value above 0xFFFF keeps its extra digits, as rightJustified does not cut by default.
    return QStringLiteral("0x") + QString::number(v, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

QString Row(const QStringList &cells, bool head = false)
{
    const QString tag = head ? QStringLiteral("th") : QStringLiteral("td");
    QString row = QStringLiteral("<tr>");
    // Tag and cell go in with one arg call, which replaces in a single pass: a %1 inside a cell's
    // own text stays as it is, where chained calls would fill it in.
    for (const QString &c : cells)
        row += QStringLiteral("<%1>%2</%1>").arg(tag, c);
    return row + QStringLiteral("</tr>");
}

QString Table(const QString &rows)
{
    return QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">%1</table>").arg(rows);
}

// Text of spaces alone counts as missing. The fallback is inserted without escaping, so it has to
// be fixed wording that is valid HTML.
QString Given(const QString &text, const QString &none) { return text.trimmed().isEmpty() ? none : Esc(text); }

// The names people read for the values typed into a step.
QString InputName(const QString &key)
{
    static const QList<std::pair<QString, QString>> names{
        {QStringLiteral("InputZero"), QStringLiteral("Sensor output at no load (mV/V)")},
        {QStringLiteral("InputSpan"), QStringLiteral("Sensor output under load (mV/V)")},
        {QStringLiteral("DesireOutLow"), QStringLiteral("Desired output at no load")},
        {QStringLiteral("DesireOutHigh"), QStringLiteral("Desired output under load")},
        {QStringLiteral("ExcitedVoltage"), QStringLiteral("Sensor excitation (V)")},
        {QStringLiteral("MeasureUnit"), QStringLiteral("Output unit")},
        {QStringLiteral("ReverseInput"), QStringLiteral("Sensor wired in reverse")},
    };
    for (const auto &[k, name] : names)
        if (k == key)
            return name;
    // An unlisted key is returned as it stands, so a value typed under it still gets its row in
    // the table of conditions.
    return key;
}

// A tick step of 1, 2 or 5 times a power of ten that gives about `ticks` intervals over span.
double RoundStep(double span, int ticks)
{
    // For a span of 0.462 and 6 ticks, raw is 0.077, magnitude 0.01 and n 7.7, so the step is 10 *
    // 0.01 = 0.1. Rounding goes upward, which keeps the number of intervals from exceeding ticks.
    // The span must be above zero, as its logarithm is taken.
    const double raw = span / ticks;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double n = raw / magnitude;
    return (n <= 1 ? 1 : n <= 2 ? 2 : n <= 5 ? 5 : 10) * magnitude;
}

QString TickText(double value, double step)
{
    // The step sets the decimals: 0.05 has a logarithm of about -1.3, whose floor of -2 gives two,
    // while 20 gives none. The 1e-9 keeps a power of ten whose logarithm comes out a hair low from
    // gaining a digit.
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    // A tick meant to be zero can come out as a tiny remainder, perhaps negative; anything under
    // half a step prints as plain 0, without a minus sign.
    return QString::number(std::abs(value) < step / 2 ? 0.0 : value, 'f', decimals);
}

} // namespace

Certificate::Laboratory Certificate::Laboratory::In(const QString &settingsFolder)
{
    const ProfileView ini = ProfileFile(LocalSettings::PathIn(settingsFolder)).Read();
    Laboratory lab;
    lab.name = ReadSetting(ini, LocalSettings::Laboratory::Name).trimmed();
    // The address is one setting with its lines parted by vertical bars: "Hall 2 | | North wing"
    // gives two lines, as blank parts are dropped and the others trimmed.
    for (const QString &line : ReadSetting(ini, LocalSettings::Laboratory::Address).split(QLatin1Char('|')))
        if (!line.trimmed().isEmpty())
            lab.address << line.trimmed();
    const QString logo = ReadSetting(ini, LocalSettings::Laboratory::Logo).trimmed();
    // A relative path counts from the settings folder and an absolute one is kept. An empty
    // setting leaves logoFile empty, which Load takes as no logo wanted and so adds no note.
    if (!logo.isEmpty())
        lab.logoFile = QDir(settingsFolder).absoluteFilePath(logo);
    return lab;
}

// Gives nothing, with error set, when the session cannot be found or the history has no id. A logo
// that cannot be read only adds a note, and a missing check or product leaves its member unset.
std::optional<Certificate> Certificate::Load(
    const RecordStore &store, qint64 sessionId, QString &error, const Laboratory &laboratory)
{
    const std::optional<RecordStore::Session> session = store.FindSession(sessionId);
    if (!session) {
        // No session comes back either for an unknown number or for a failed read. An empty store
        // error means the first, and only then is the user told to look the number up.
        error = store.Error().isEmpty()
            ? QStringLiteral(
                  "There is no board session %1 in the history. Look up its number in the records window or an export.")
                  .arg(sessionId)
            : store.Error();
        return std::nullopt;
    }
    Certificate c;
    c.session = *session;
    c.historyId = store.HistoryId();
    if (c.historyId.isEmpty()) {
        error = QStringLiteral("The board history does not tell its own id, which the certificate number needs: %1")
                    .arg(store.Error().isEmpty() ? QStringLiteral("open it once with this version to give it one.")
                                                 : store.Error());
        return std::nullopt;
    }
    // The steps have to be in place first: the as-found and as-left pair is worked out from them,
    // and so is the verdict when none is on record.
    c.steps = store.Steps(sessionId);
    c.foundAndLeft = Judge::Pairs(c.steps);
    c.verdict = VerdictOf(store, sessionId, c.steps);
    // Taken once here, so Html prints the same date of issue however often this object is
    // rendered.
    c.issued = QDateTime::currentDateTimeUtc();
    c.laboratory = laboratory;
    // A failed load leaves the logo null, which Html and Pdf both test before using it. The note
    // tells a missing file from one that is there but is not a readable image.
    if (!laboratory.logoFile.isEmpty() && !c.logo.load(laboratory.logoFile))
        c.notes << QStringLiteral("The logo file %1 could not be read (%2); the certificate is printed without it.")
                       .arg(QDir::toNativeSeparators(laboratory.logoFile),
                           QFileInfo::exists(laboratory.logoFile) ? QStringLiteral("not an image")
                                                                  : QStringLiteral("there is no such file"));
    // A station with a check standard checks it at least daily: a week back finds the last one.
    const QList<CheckReview::Check> checks =
        CheckReview::Checks(store, session->started.addDays(-7), session->station);
    // Walks back from the end of the list, which takes the checks to be in time order. With checks
    // at 07:00 and 13:00 and a board started at 09:00, the later one is passed over and the one at
    // 07:00 is kept.
    for (auto check = checks.crbegin(); check != checks.crend(); ++check)
        if (check->at <= session->started) {
            c.lastCheck = *check;
            break;
        }
    // The product as the last step that named one recorded it.
    for (auto s = c.steps.crbegin(); s != c.steps.crend(); ++s)
        if (!s->productModel.isEmpty()) {
            // Model and catalogue values come from the same step, so the conditions printed from
            // product belong to the model named beside them.
            c.productModel = s->productModel;
            c.product = s->product;
            break;
        }
    return c;
}

::Verdict Certificate::VerdictOf(const RecordStore &store, qint64 sessionId, const QList<RecordStore::Step> &steps)
{
    // A recorded verdict wins over judging the steps again, so a reprint states the result the
    // board was given even if Judge has changed since. Sessions without a recorded verdict are
    // judged from their steps.
    const std::optional<::Verdict> recorded = store.RecordedVerdict(sessionId);
    return recorded ? *recorded : Judge::Of(steps);
}

QString Certificate::Number(const QString &historyId, qint64 sessionId)
{
    // Session 57 becomes TOV-57- and the first eight hex digits of the SHA-256 of the history id,
    // a slash and 57. Two histories can both hold a session 57, and the hash part tells them
    // apart. The number is worked out and not stored, so changing the hashed text or the cut would
    // give different numbers to certificates already issued.
    const QByteArray hash = QCryptographicHash::hash(
        (historyId + QLatin1Char('/') + QString::number(sessionId)).toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("TOV-%1-%2").arg(sessionId).arg(QString::fromLatin1(hash.toHex().left(8)).toUpper());
}

// Returns the first step with programming data, or null when nothing of it was sent. programmedOut
// receives the first outcome step from there on, or null, and can be set even when the result is
// null. Both pointers lead into steps and hold only while that list is left alone.
const RecordStore::Step *Certificate::Burn(const RecordStore::Step **programmedOut) const
{
    const RecordStore::Step *program = nullptr;
    const RecordStore::Step *programmed = nullptr;
    bool begun = false;
    for (const RecordStore::Step &s : steps) {
        if (s.programming && !program)
            program = &s;
        // Counts only once a program step has been seen, so a Burning step before it does not pass
        // for the start of this burn.
        begun = begun || (program && s.kind == RecordNames::Of(StepKind::Burning));
        if (program && s.kind == RecordNames::Of(StepKind::Programmed) && !programmed)
            programmed = &s;
    }
    *programmedOut = programmed;
    // Refused before the first frame, or recorded and never begun: the bank is as it was.
    const bool nothingSent = programmed ? programmed->outcome == QLatin1String("Refused") : !begun;
    // With an outcome on record, the step is returned unless that outcome is Refused. Without one,
    // a Burning step decides: if there is one, the burn began and its result is unknown, so the
    // step is still returned; if there is none, the result is null.
    return program && !nothingSent ? program : nullptr;
}

QList<RecordStore::Reference> Certificate::References() const
{
    // The as-left pair is preferred and the as-found one stands in when it is missing. Only
    // references attached to that pair's two readings are gathered, so an instrument used
    // elsewhere in the session is not listed, and one used for both readings appears once.
    const auto &pair = foundAndLeft.asLeft ? foundAndLeft.asLeft : foundAndLeft.asFound;
    QList<RecordStore::Reference> used;
    if (!pair)
        return used;
    for (const RecordStore::Step &s : steps)
        for (const RecordStore::Reading &r : s.readings)
            if (r.id == pair->noLoadReading || r.id == pair->loadedReading)
                for (const RecordStore::Reference &reference : r.references)
                    if (!used.contains(reference))
                        used << reference;
    return used;
}

bool Certificate::Certifies() const
{
    const RecordStore::Step *programmed = nullptr;
    // The order of the tests matters: Burn fills programmed, which the later terms read. A burn
    // without a recorded outcome leaves it null and so does not certify.
    return verdict.result == VerdictResult::Passed && Burn(&programmed) && programmed &&
        programmed->outcome == QLatin1String("Finished");
}

QString Certificate::Title() const
{
    // The heading, the PDF's title and the foot of each page take this text, so a loose page of a
    // test report still says that it is no certificate.
    return Certifies() ? QStringLiteral("Calibration certificate")
                       : QStringLiteral("Test report — not a calibration certificate");
}

QString Certificate::Verdict() const
{
    const QString tolerance = QStringLiteral("±%1 % of span").arg(QString::number(verdict.tolerancePct));
    // Without an as-left measurement there is no final error to quote, so the sentence stops at
    // verdict and tolerance.
    if (!foundAndLeft.asLeft)
        return QStringLiteral("%1. Tolerance %2.").arg(verdict.Text(), tolerance);
    // The figure the verdict was given on, as the station printed it.
    const double asLeft = verdict.asLeftPct.value_or(foundAndLeft.asLeft->WorstErrorPct());
    return QStringLiteral("%1. As-left error %2 % of span against a tolerance of %3.")
        .arg(verdict.Text(), PercentText(asLeft), tolerance);
}

QString Certificate::Meter() const
{
    const auto &m = foundAndLeft.asLeft ? foundAndLeft.asLeft : foundAndLeft.asFound;
    if (!m)
        return QStringLiteral("no output was measured");
    // Any source other than "read" is reported as typed by the operator, so a new kind of source
    // would need its own case here.
    if (m->source != QLatin1String("read"))
        return QStringLiteral("typed by the operator");
    return m->instrument.isEmpty() ? QStringLiteral("read from a meter the record does not name")
                                   : QStringLiteral("read from %1").arg(m->instrument);
}

QString Certificate::Html() const
{
    // Picture sizes are laid out at 96 dots per inch, on paper as on screen.
    const auto inches = [](double in) { return QString::number(std::lround(in * 96)); };
    QString html = QStringLiteral("<html><body style=\"font-family: sans-serif; font-size: 9pt\">");

    // Who issues it.
    html += QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\"><tr><td>");
    html +=
        QStringLiteral("<p style=\"font-size: 12pt\"><b>%1</b></p>")
            .arg(Given(laboratory.name, QStringLiteral("Laboratory not named (Name in [Laboratory] of tovrin.ini)")));
    if (!laboratory.address.isEmpty()) {
        QStringList lines;
        for (const QString &line : laboratory.address)
            lines << Esc(line);
        html += QStringLiteral("<p>%1</p>").arg(lines.join(QStringLiteral("<br>")));
    }
    html += QStringLiteral("</td>");
    // The test also keeps the divisions below from a null picture, whose width and height are 0.
    if (!logo.isNull()) {
        // At most 1.6 by 0.8 inches, in its own proportions.
        const double scale = std::min(1.6 / logo.width(), 0.8 / logo.height());
        // A logo of 800 by 200 pixels gets the scale min(0.002, 0.004) = 0.002, so 1.6 by 0.4
        // inches, written as 154 by 38.
        html += QStringLiteral("<td align=\"right\"><img src=\"logo\" width=\"%1\" height=\"%2\"></td>")
                    .arg(inches(logo.width() * scale), inches(logo.height() * scale));
    }
    html += QStringLiteral("</tr></table>");

    html += QStringLiteral("<h2>%1</h2>").arg(Esc(Title()));
    if (!Certifies()) {
        // These reasons mirror the conditions in Certifies. A condition added there needs its
        // reason here, or the sentence would end with nothing after the colon.
        QStringList why;
        if (verdict.result != VerdictResult::Passed)
            why << QStringLiteral("the board did not pass (%1)").arg(verdict.Text());
        const RecordStore::Step *programmed = nullptr;
        // A burn refused before its first frame also comes back as null, so it is described as
        // nothing burned and not as unfinished.
        if (!Burn(&programmed))
            why << QStringLiteral("nothing was burned into the board in this session");
        else if (!programmed || programmed->outcome != QLatin1String("Finished"))
            why << QStringLiteral("the burn did not finish");
        html += QStringLiteral("<p><b>This report certifies no calibration: %1.</b></p>")
                    .arg(Esc(why.join(QStringLiteral("; "))));
    }
    html += Table(Row({QStringLiteral("Number"), Esc(Number())}) +
        Row({QStringLiteral("Date of issue"), issued.toUTC().toString(QStringLiteral("yyyy-MM-dd"))}) +
        Row({QStringLiteral("Customer order"), Given(session.order, QStringLiteral("none given"))}));

    html += QStringLiteral("<h3>Board</h3>");
    html += Table(Row({QStringLiteral("Serial number"), Given(session.serial, QStringLiteral("none given"))}) +
        Row({QStringLiteral("Product"), Given(productModel, QStringLiteral("none recorded"))}) +
        Row({QStringLiteral("Board session"), QString::number(session.id)}) +
        Row({QStringLiteral("Station"), Esc(session.station)}) + Row({QStringLiteral("Port"), Esc(session.port)}) +
        Row({QStringLiteral("Started"), Utc(session.started)}) + Row({QStringLiteral("Ended"), Utc(session.ended)}) +
        Row({QStringLiteral("Result"), Esc(verdict.Text())}));

    html += QStringLiteral("<h3>Method</h3>");
    // The procedure is fixed wording; product, settings revision and program version come from the
    // record. An unrecorded revision leaves its place empty, so the sentence closes up without a
    // gap.
    html += QStringLiteral(
        "<p>The procedure of product %1%2: gain and offset registers written from the conditions below, the output "
        "measured at no load and under load (as found), gain and offset corrected from those outputs, the output "
        "measured again (as left), then the registers burned into the board's one-time-programmable memory and read "
        "back. Software: Tovrin %3.</p>")
                .arg(Given(productModel, QStringLiteral("(none recorded)")),
                    session.catalogueRevision.isEmpty()
                        ? QString()
                        : QStringLiteral(" (settings revision %1)").arg(Esc(session.catalogueRevision)),
                    Esc(session.programVersion.isEmpty() ? QStringLiteral("(version not recorded)")
                                                         : session.programVersion));

    html += QStringLiteral("<h3>References</h3>");
    QString references = Row({QStringLiteral("Instrument"), QStringLiteral("Identity"), QStringLiteral("Serial"),
                                 QStringLiteral("Certificate"), QStringLiteral("Due"), QStringLiteral("Accuracy")},
        true);
    const QList<RecordStore::Reference> used = References();
    for (const RecordStore::Reference &r : used) {
        // Both percentages must be zero or more to be stated; a negative one or NaN gives "not
        // stated". With 0.01, 0.005 and a range of 10 the cell reads ±(0.01 % of reading + 0.005 %
        // of range), range 10.
        const QString accuracy = r.readingPct >= 0 && r.rangePct >= 0
            ? QStringLiteral("±(%1 % of reading + %2 % of range)%3")
                  .arg(QString::number(r.readingPct), QString::number(r.rangePct),
                      r.range > 0 ? QStringLiteral(", range %1").arg(QString::number(r.range)) : QString())
            : QStringLiteral("not stated");
        references +=
            Row({r.role == QLatin1String("source") ? QStringLiteral("Bridge source") : QStringLiteral("Meter"),
                Given(r.identity, QStringLiteral("not recorded")), Given(r.serial, QStringLiteral("not recorded")),
                Given(r.certificate, QStringLiteral("not in the register")),
                r.due.isValid() ? r.due.toString(Qt::ISODate) : QStringLiteral("not recorded"), accuracy});
    }
    // Without recorded references the table still gets a row for the meter and one for the bridge
    // source. The meter's row falls back on Meter(), which knows only what the measurement itself
    // says.
    if (used.isEmpty()) {
        references += Row({QStringLiteral("Meter"), Esc(Meter()), QStringLiteral("not recorded"),
            QStringLiteral("not recorded"), QStringLiteral("not recorded"), QStringLiteral("not stated")});
        references +=
            Row({QStringLiteral("Bridge source"), QStringLiteral("not recorded"), QStringLiteral("not recorded"),
                QStringLiteral("not recorded"), QStringLiteral("not recorded"), QStringLiteral("not stated")});
    }
    html += Table(references);
    if (used.isEmpty())
        html += QStringLiteral("<p>This history does not record the references' calibration certificates or due "
                               "dates for this session; their traceability is not stated here.</p>");

    html += QStringLiteral("<h3>Conditions entered</h3>");
    // The last Initialize step with typed values wins: when the step was repeated, only the
    // conditions entered last are listed.
    const RecordStore::Step *initialize = nullptr;
    for (const RecordStore::Step &s : steps)
        if (s.kind == RecordNames::Of(StepKind::Initialize) && !s.inputsTyped.isEmpty())
            initialize = &s;
    QString conditions = Row({QStringLiteral("Condition"), QStringLiteral("Value")}, true);
    if (initialize)
        for (auto it = initialize->inputsTyped.cbegin(); it != initialize->inputsTyped.cend(); ++it)
            conditions += Row({Esc(InputName(it.key())), Esc(it.value().toString())});
    for (const QString &key : {QStringLiteral("ExcitedVoltage"), QStringLiteral("MeasureUnit")})
        if (product.contains(key))
            conditions += Row({Esc(InputName(key)), Esc(product.value(key).toString())});
    // With nothing typed, the product's own points stand in, under their raw catalogue keys; the
    // sentence after the table tells the reader so.
    if (!initialize)
        for (const QString &key : {QStringLiteral("InputZero"), QStringLiteral("InputSpan"),
                 QStringLiteral("OutputLow"), QStringLiteral("OutputHigh")})
            if (product.contains(key))
                conditions += Row({Esc(key), Esc(product.value(key).toString())});
    html += Table(conditions);
    if (!initialize)
        html += QStringLiteral("<p>Nothing was typed in this session: the product's catalogue values applied.</p>");

    html += QStringLiteral("<h3>Output before and after adjustment</h3>");
    const auto &found = foundAndLeft.asFound;
    const auto &left = foundAndLeft.asLeft;
    if (!found && !left) {
        html += QStringLiteral("<p>No measured outputs were recorded in this session.</p>");
    } else {
        // One of the two is set here, as the branch above took the case of neither. The as-left
        // pair supplies the desired values when it exists.
        const RecordStore::Measurement &desired = left ? *left : *found;
        QString rows =
            Row({QStringLiteral("Point"), QStringLiteral("Desired"), QStringLiteral("As found"),
                    QStringLiteral("Error (% of span)"), QStringLiteral("U (k = 2)"), QStringLiteral("As left"),
                    QStringLiteral("Error (% of span)"), QStringLiteral("U (k = 2)")},
                true);
        // Keeps two gaps apart: a pair that was not measured gives a dash, and one measured
        // without a finite U gives "not recorded".
        const auto u = [](const std::optional<RecordStore::Measurement> &m, bool high) {
            if (!m)
                return QStringLiteral("—");
            const double value = high ? m->uncertaintyHighPct : m->uncertaintyLowPct;
            return std::isfinite(value) ? Percent(value) : QStringLiteral("not recorded");
        };
        // Comparing addresses tells which column is being filled, so callers must pass found and
        // left themselves; a copy of left would lose the special wording. Of a missing as-left
        // pair, only the output cell says why, and its error cell gets a dash.
        const auto cell = [&left](const std::optional<RecordStore::Measurement> &m, bool high, bool error) {
            if (!m)
                return &m == &left && !error ? QStringLiteral("not measured after the final correction")
                                             : QStringLiteral("—");
            return error ? Percent(high ? m->errorHighPct : m->errorLowPct)
                         : Value(high ? m->measuredHigh : m->measuredLow);
        };
        rows += Row({QStringLiteral("High"), Value(desired.desiredHigh), cell(found, true, false),
            cell(found, true, true), u(found, true), cell(left, true, false), cell(left, true, true), u(left, true)});
        rows +=
            Row({QStringLiteral("Low"), Value(desired.desiredLow), cell(found, false, false), cell(found, false, true),
                u(found, false), cell(left, false, false), cell(left, false, true), u(left, false)});
        html += Table(rows);
        html += QStringLiteral("<p><b>Meter:</b> %1</p>").arg(Esc(Meter()));
        if (left && std::isfinite(left->WorstUncertaintyPct())) {
            html += QStringLiteral("<p>U is the expanded uncertainty of each output (k = 2, about 95 %), in % of span, "
                                   "combined in quadrature from the meter's and the bridge source's stated accuracy "
                                   "(rectangular), the standard error of the settled value from the readings' noise, "
                                   "and what a slow settling tail could still move it (rectangular). Each part is in "
                                   "the record: <i>tovrin-records budget %1</i> prints them.</p>")
                        .arg(session.id);
            // A tolerance of 0.1 % with U = 0.02 % gives 5.0 : 1, and U = 0.04 % gives 2.5 : 1
            // with the remark added. The remark goes by the unrounded ratio, so 3.97 prints as 4.0
            // and still carries it.
            if (const std::optional<double> tur = verdict.TestUncertaintyRatio())
                html += QStringLiteral("<p><b>Test uncertainty ratio</b> (tolerance / U of the as-left output): "
                                       "%1 : 1%2</p>")
                            .arg(QString::number(*tur, 'f', 1),
                                Esc(*tur < 4 ? QStringLiteral(", below the usual 4 : 1") : QString()));
        } else {
            html += QStringLiteral("<p>The uncertainty of the as-left outputs was not recorded in this session: no "
                                   "statement of uncertainty is made for them.</p>");
        }
        // Pdf supplies a picture of 1120 by 640 pixels, which at 5.6 by 3.2 inches is 200 pixels
        // per inch both ways. Change the two sizes together, or the plot is stretched.
        html += QStringLiteral("<p><img src=\"plot\" width=\"%1\" height=\"%2\"></p>").arg(inches(5.6), inches(3.2));
    }

    // When Load found no check in the week before the start, the paragraph is left out altogether.
    if (lastCheck)
        html += QStringLiteral("<p><b>Check standard:</b> %1 measured on this station at %2 UTC, before this board: "
                               "%3 (the worse point %4 % of span off its known value, %5 of its limit).</p>")
                    .arg(Esc(lastCheck->serial), lastCheck->at.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                        lastCheck->within ? QStringLiteral("within its limits") : QStringLiteral("out of its limits"),
                        PercentText(lastCheck->deviationPct), QString::number(lastCheck->normalizedError, 'f', 2));

    html += QStringLiteral("<h3>Decision rule and verdict</h3>");
    html += RuleStatement(verdict.rule);
    html += QStringLiteral("<p><b>Verdict:</b> %1</p>").arg(Esc(Verdict()));

    html += QStringLiteral("<h3>Registers burned and read back</h3>");
    const RecordStore::Step *programmed = nullptr;
    const RecordStore::Step *program = Burn(&programmed);
    if (!program) {
        // Burn gives null both for a burn that was recorded but not sent and for a session that
        // had none; this flag tells the two apart for the reader.
        bool recorded = false;
        for (const RecordStore::Step &s : steps)
            recorded = recorded || s.programming.has_value();
        html += recorded ? QStringLiteral("<p>Nothing was burned in this session: the burn was recorded, but no word "
                                          "of it was sent to the board.</p>")
                         : QStringLiteral("<p>Nothing was burned in this session.</p>");
    } else {
        // Burn picks its step by programming being set, so the optional can be read here without
        // another test.
        const RecordStore::Programming &p = *program->programming;
        html += QStringLiteral("<p>Bank %1 (count %2), checksum %3, at %4.</p>")
                    .arg(p.bank)
                    .arg(p.count)
                    .arg(Hex(p.checksum))
                    .arg(Utc(program->at));
        QString rows =
            Row({QStringLiteral("Address"), QStringLiteral("Word burned"), QStringLiteral("Read back")}, true);
        for (const RecordStore::Word &w : p.words) {
            // The starting text covers a word without a matching read-back: "not read back" when
            // the outcome is on record, "outcome unknown" when it is not. Words are matched by
            // address, and if one address was read back twice, the later entry stands.
            QString back = programmed ? QStringLiteral("not read back") : QStringLiteral("outcome unknown");
            if (programmed)
                for (const RecordStore::ReadBack &r : programmed->readBack)
                    if (r.address == w.address)
                        back = r.read
                            ? (r.Ok() ? QStringLiteral("%1 ok") : QStringLiteral("%1 MISMATCH")).arg(Hex(*r.read))
                            : QStringLiteral("no reply");
            rows += Row({QString::number(w.address), Hex(w.value), back});
        }
        html += Table(rows);
        // A burn that began and has no outcome step is described as interrupted; nothing is
        // claimed about what the memory now holds.
        if (programmed)
            html +=
                QStringLiteral("<p>Burn outcome: %1. %2</p>").arg(Esc(programmed->outcome), Esc(programmed->message));
        else
            html +=
                QStringLiteral("<p>Burn outcome: %1.</p>").arg(Esc(RecordNames::Describe(FailReason::BurnInterrupted)));
    }

    html += QStringLiteral("<h3>Performed and approved</h3>");
    // Already escaped, or fixed wording, so it goes into the row below as it is; escaping it again
    // there would show the entities as text.
    const QString login = session.operatorName.isEmpty() ? QStringLiteral("not recorded") : Esc(session.operatorName);
    html += Table(
        Row({QStringLiteral("Operator"),
            session.person.isEmpty() ? QStringLiteral("not signed in by name (system login %1)").arg(login)
                                     : QStringLiteral("%1 (system login %2)").arg(Esc(session.person), login)}) +
        Row({QStringLiteral("Approved by (name, function)"), QStringLiteral("<br><br>")}) +
        Row({QStringLiteral("Signature"), QStringLiteral("<br><br><br>")}) + Row({QStringLiteral("Date"), QString()}));
    // This is the version of the program that issues the document. The Method section prints the
    // one recorded with the session, and the two can differ on a reprint.
    html += QStringLiteral("<p style=\"font-size: 7pt\">Issued from the board history by Tovrin %1. The results "
                           "relate only to the board named above. This document may be reproduced only in full.</p>")
                .arg(QStringLiteral(TOVRIN_VERSION));
    return html + QStringLiteral("</body></html>");
}

QImage Certificate::Plot(int width, int height) const
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto &found = foundAndLeft.asFound;
    const auto &left = foundAndLeft.asLeft;
    // Pdf asks for the picture in any case. Without measurements it stays white, and Html then
    // does not refer to it.
    if (!found && !left)
        return image;
    // Error in % of span against load in % of span; the range holds the band and every point.
    const double tolerance = std::isfinite(verdict.tolerancePct) ? verdict.tolerancePct : DefaultTolerancePct;
    double lo = -tolerance;
    double hi = tolerance;
    for (const auto *m : {&found, &left})
        if (*m)
            for (const auto &[e, uPct] : {std::pair{(*m)->errorLowPct, (*m)->uncertaintyLowPct},
                     std::pair{(*m)->errorHighPct, (*m)->uncertaintyHighPct}})
                if (std::isfinite(e)) {
                    // A point without a recorded U still widens the range by its error alone.
                    const double margin = std::isfinite(uPct) ? uPct : 0.0;
                    lo = std::min(lo, e - margin);
                    hi = std::max(hi, e + margin);
                }
    // For a tolerance of 0.1 and one error of 0.3 with U = 0.02, lo is -0.1 and hi 0.32, so the
    // step is 0.1. The range is then floor(-1.05) * 0.1 = -0.2 up to ceil(3.36) * 0.1 = 0.4. Both
    // ends are whole steps, so the frame's edges fall on ticks and zero has one too.
    const double step = RoundStep((hi - lo) * 1.1, 6);
    const double yMin = std::floor(lo * 1.05 / step) * step;
    const double yMax = std::ceil(hi * 1.05 / step) * step;
    const int text = std::max(10, height / 30);
    const double line = text * 1.4;
    const QRectF area(width * 0.14, height * 0.04, width * 0.82, height * 0.96 - 2.2 * line);
    // Pixels run downward, so the error is taken off the bottom edge: yMin lands there and yMax on
    // the top edge. Nothing is clipped, and a load below 0 or above 100 falls beside the frame.
    const auto at = [&](double loadPct, double errorPct) {
        return QPointF(area.left() + area.width() * loadPct / 100.0,
            area.bottom() - area.height() * (errorPct - yMin) / (yMax - yMin));
    };
    QFont font = painter.font();
    font.setPixelSize(text);
    painter.setFont(font);

    // The tolerance band.
    painter.fillRect(QRectF(at(0, tolerance), at(100, -tolerance)), QColor(220, 240, 220));
    // The band and its edges are painted ahead of grid, frame and points, which then lie over
    // them; a later fill would hide what it covers.
    painter.setPen(QPen(QColor(60, 140, 60), 1, Qt::DashLine));
    for (const double t : {tolerance, -tolerance})
        painter.drawLine(at(0, t), at(100, t));
    // Round ticks, with a grid.
    for (int i = 0; yMin + i * step <= yMax + step / 2; ++i) {
        // Worked out from the index, so rounding errors do not add up from tick to tick. The half
        // step in the loop's limit lets the tick at yMax through even when the product comes out a
        // hair above it.
        const double y = yMin + i * step;
        painter.setPen(QPen(QColor(225, 225, 225), 1));
        painter.drawLine(at(0, y), at(100, y));
        painter.setPen(Qt::black);
        painter.drawText(QRectF(0, at(0, y).y() - line / 2, area.left() - 6, line), Qt::AlignRight | Qt::AlignVCenter,
            TickText(y, step));
    }
    for (int load = 0; load <= 100; load += 25) {
        const QPointF q = at(load, yMin);
        painter.drawLine(q, q + QPointF(0, 4));
        painter.drawText(
            QRectF(q.x() - 2 * line, area.bottom() + 4, 4 * line, line), Qt::AlignCenter, QString::number(load));
    }
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(area);
    painter.drawText(QRectF(area.left(), area.bottom() + 4 + line, area.width(), line), Qt::AlignCenter,
        QStringLiteral("Load (% of span)"));
    // After the turn by -90 degrees the x axis runs up the picture, so the text's rectangle is as
    // long as the area is high and centred on the new origin. Without the restore, all later
    // drawing would be turned as well.
    painter.save();
    painter.translate(line / 2 + 2, area.center().y());
    painter.rotate(-90);
    painter.drawText(QRectF(-area.height() / 2, -line / 2, area.height(), line), Qt::AlignCenter,
        QStringLiteral("Error (% of span)"));
    painter.restore();

    // Draws one pair as U bars, a line from no load to full load and a dot at each end, with its
    // entry in the legend. The row places that entry and also picks the side to which the bars are
    // moved.
    const auto points = [&](const RecordStore::Measurement &m, const QColor &colour, const QString &name, int row) {
        painter.setPen(QPen(colour, 2));
        painter.setBrush(colour);
        // U as a bar around each point, a little aside so that as found and as left stay apart.
        const double aside = row == 0 ? -1.5 : 1.5;
        for (const auto &[load, error, uPct] : {std::tuple{0.0, m.errorLowPct, m.uncertaintyLowPct},
                 std::tuple{100.0, m.errorHighPct, m.uncertaintyHighPct}})
            if (std::isfinite(uPct)) {
                // For as found, the no-load bar lands at -1.5, just left of the frame; for as
                // left, the full-load bar lands at 101.5, just right of it. The margins of the
                // area leave room for both.
                painter.drawLine(at(load + aside, error - uPct), at(load + aside, error + uPct));
                for (const double end : {error - uPct, error + uPct})
                    painter.drawLine(at(load + aside, end) - QPointF(4, 0), at(load + aside, end) + QPointF(4, 0));
            }
        painter.drawLine(at(0, m.errorLowPct), at(100, m.errorHighPct));
        for (const QPointF &p : {at(0, m.errorLowPct), at(100, m.errorHighPct)})
            painter.drawEllipse(p, 4, 4);
        const QPointF legend(area.left() + 12, area.top() + line * (row + 0.7));
        painter.drawEllipse(legend, 4, 4);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(legend.x() + 10, legend.y() - line / 2, area.width(), line), Qt::AlignVCenter, name);
    };
    const auto name = [](const QString &what, const RecordStore::Measurement &m) {
        return QStringLiteral("%1, error up to %2 % of span").arg(what, PercentText(m.WorstErrorPct()));
    };
    if (found)
        points(*found, QColor(200, 60, 40), name(QStringLiteral("as found"), *found), 0);
    if (left)
        points(*left, QColor(30, 110, 200), name(QStringLiteral("as left"), *left), 1);
    // The text is centred at 2.2 + 0.5 = 2.7 lines, where a third entry at row + 0.7 would sit, so
    // it lines up below the two pairs.
    painter.setPen(QColor(40, 110, 40));
    painter.drawText(QRectF(area.left() + 22, area.top() + line * 2.2, area.width(), line), Qt::AlignVCenter,
        QStringLiteral("tolerance ±%1 % of span; %2")
            .arg(QString::number(tolerance),
                left && std::isfinite(left->WorstUncertaintyPct()) ? QStringLiteral("bars: U (k = 2)")
                                                                   : QStringLiteral("U not recorded")));
    return image;
}

QByteArray Certificate::Pdf() const
{
    QByteArray bytes;
    // Painted into memory, so the whole document exists before WritePdf opens its file.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageLayout(QPageLayout(
        QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(18, 15, 18, 12), QPageLayout::Millimeter));
    // Widths and heights below count in dots of 1/300 inch, so the foot strip of 0.35 inch is 105
    // dots high.
    writer.setResolution(300);
    writer.setTitle(QStringLiteral("%1 %2").arg(Title(), Number()));
    writer.setCreator(QStringLiteral("Tovrin %1").arg(QStringLiteral(TOVRIN_VERSION)));

    QTextDocument document;
    // Makes the layout measure fonts and pictures at the writer's 300 dots per inch; measured for
    // a screen, they would come out far too small on the page.
    document.documentLayout()->setPaintDevice(&writer);
    // The names must match the picture sources in Html. They are registered before the text is
    // set, so the pictures can be found when it is laid out.
    document.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("plot")), Plot(1120, 640));
    if (!logo.isNull())
        document.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("logo")), logo);
    document.setHtml(Html());
    // Each page is the document's next slice; the foot below it says which page of how many.
    const double footHeight = writer.resolution() * 0.35;
    const QSizeF body(writer.width(), writer.height() - footHeight);
    document.setPageSize(body);
    // Counted once the page size is set, since that decides where the breaks fall, and ahead of
    // the loop, since each foot prints the total.
    const int pages = document.pageCount();
    QPainter painter(&writer);
    QFont foot = painter.font();
    foot.setPointSizeF(7.5);
    for (int page = 0; page < pages; ++page) {
        // The writer starts with its first page open, so a new one is asked for only between
        // pages; otherwise the document would begin with an empty sheet.
        if (page > 0)
            writer.newPage();
        painter.save();
        // Shifts the document up so that this page's slice starts at the top of the paper: the
        // second page, index 1, begins one body height down.
        painter.translate(0, -page * body.height());
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = QRectF(0, page * body.height(), body.width(), body.height());
        // The clip is in document coordinates, as the shift is already in force. It keeps lines of
        // the next slice from being painted into the foot strip.
        painter.setClipRect(context.clip);
        document.documentLayout()->draw(&painter, context);
        // Drops shift and clip together. The foot lies below the body, so with the clip still set
        // it would not appear.
        painter.restore();
        painter.setFont(foot);
        painter.drawText(QRectF(0, body.height(), body.width(), footHeight), Qt::AlignLeft | Qt::AlignBottom,
            QStringLiteral("%1 %2").arg(Title(), Number()));
        painter.drawText(QRectF(0, body.height(), body.width(), footHeight), Qt::AlignRight | Qt::AlignBottom,
            QStringLiteral("page %1 of %2").arg(page + 1).arg(pages));
    }
    // The writer completes the PDF when painting ends, so this has to come before bytes is
    // returned.
    painter.end();
    return bytes;
}

bool Certificate::WritePdf(const QString &path, QString &error) const
{
    const QByteArray pdf = Pdf();
    ExportFile file(path);
    // The first step that fails ends the chain, so an unopened file is not written to and a partly
    // written one is not committed. The cause is read for the message before Cancel is called, and
    // on success error is left as it was.
    if (!file.Open() || !file.Write(pdf) || !file.Commit()) {
        error =
            QStringLiteral("The certificate %1 was not written: %2.").arg(QDir::toNativeSeparators(path), file.Cause());
        file.Cancel();
        return false;
    }
    return true;
}
