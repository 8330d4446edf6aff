#pragma once
#include "Workflow.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

// What the operator is told of a board. A station error means the station could not judge the
// board (instrument, history, port, product, settings, or a stop): the board is not counted and
// never sent to the failed pile for it.
enum class LineOutcome { Pass, Fail, StationError };

// Pass for a Passed verdict, Fail for a Failed one of the board's own reasons, else StationError.
LineOutcome OutcomeOf(const Verdict &verdict);

// [Line] of tovrin.ini, read once for the shift.
struct LineSettings {
    QString serialPattern; // empty: any printable serial
    int lockAfterFailures = 5; // 0: never
    double typedReadingLimitPct = 20;
    bool operatorRequired = false;
    double shiftHours = 8;
    DecisionRule rule = DecisionRule::Guarded;

    static LineSettings Read(Workflow &flow);
};

// What became of one board: the session's verdict, and the run's own account of it.
struct LineResult {
    LineOutcome outcome = LineOutcome::StationError;
    Verdict verdict;
    // The verdict's reason as the history stores it, or the station's cause when the run ended
    // before the history had one (StationProduct, StationPort, ...).
    QString reasonCode;
    QString reason; // FAIL or station error: what went wrong and what to do
    QString serial;
    QString product;
    qint64 session = -1; // the history's session number; -1 when none was recorded
    int passes = 0; // Calibrate passes
    bool burned = false; // a programming was sent to the board
    // Burned, but the history does not say how. The station stops until an engineer has looked.
    bool recordIncomplete = false;
    QString source; // "read" or "typed"
    int retest = 0; // sessions of the serial number before this one; 0: its first run

    bool Passed() const { return outcome == LineOutcome::Pass; }
    bool Stopped() const { return verdict.reason == FailReason::Cancelled; }
};

// The line's sequence for one board on the workflow core: open, validate, initialize, measure
// both points, calibrate and measure again until within tolerance (three passes at most), the
// gate, program with its read-back, close. Every failure ends it with the reason; no board is
// burned unless the gate let it through.
class LineRun : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxPasses = 3;

    // Asks the operator for a reading when no meter is configured; nullopt: cancelled.
    using AskReading = Workflow::AskReading;

    LineRun(Workflow &flow, AskReading ask = {}, QObject *parent = nullptr);

    LineResult Run(const QString &serial, const QString &port);
    // Why a serial number or a product cannot be run; empty when it can. A serial is printable text
    // of at most MaxSerialLength characters; a tolerance is at most MaxTolerancePct of span.
    static constexpr int MaxSerialLength = 64;
    static constexpr double MaxTolerancePct = 100;
    // pattern: the line's SerialPattern, which the whole serial number must match; empty: none.
    static QString SerialProblem(const QString &serial, const QString &pattern = {});
    static QString ProductProblem(const TProduct &product);
    // Why a typed reading cannot be the board's output: further outside the product's outputs
    // than limitPct of their span (a slipped decimal point, a reading of the wrong point). Empty
    // when it can.
    static QString TypedReadingProblem(const TProduct &product, double value, double limitPct);

    // Ends the run at the next step that comes before the burn; a burn under way finishes and is
    // recorded first. Counts for the run under way only.
    // From any thread: a socket's thread runs no event loop that a queued call could reach. Asked
    // between runs, it stops the next run before it opens anything.
    void RequestStop() { stopRequested = true; }
    static QString StoppedText();

Q_SIGNALS:
    void StepStarted(const QString &name);
    void StepEnded(const QString &name, bool ok, qint64 ms, const QString &text);

private:
    // The history's last write failure, to name its cause at the gate.
    void HistoryFailed(const QString &message) { historyFailure = message; }

    struct Pair {
        double noLoad = 0, loaded = 0;
        double errorPct = 0; // the larger of the two points' errors, % of span
        std::optional<RecordStore::Measurement> asLeft; // the pair as the history holds it
    };
    // [Line] DecisionRule, except for typed readings: they carry no uncertainty, so only simple
    // acceptance can judge them.
    DecisionRule RuleFor(const Pair &pair) const;
    // Why the pair would not be burned as it stands (out of tolerance, not provably within); None
    // when it would.
    FailReason NotAccepted(const Pair &pair) const;
    // Each returns false with result.reason set when the run must stop.
    bool Step(const QString &name, const std::function<bool(QString &text)> &body);
    bool MeasurePair(Pair &pair);
    bool Reading(Workflow::Point point, double &value, QString &text);
    bool PortGone(QString &text);
    LineResult Finish(LineResult &result);

    Workflow &flow;
    AskReading ask;
    LineResult current;
    std::atomic<bool> stopRequested = false;
    // The step's text already says what became of the board and what to do with it.
    bool told = false;
    bool burnStarted = false;
    bool opened = false; // the run opened the port: its session is the workflow's current one
    LineSettings settings;
    QString historyFailure;
};
