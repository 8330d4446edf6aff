#pragma once
// The station core: one object per station and shift, without a window. It holds every rule of a
// shift (the station check, who may run boards, which serial is taken and what is asked first, the
// lock after failures in a row and its release, the counters and the last boards as the history
// holds them) and drives the run of one board or one panel. The window of one board, the fixture's
// window and the two batch runs are faces over it: they show its state and pass keys and scans on.
#include "FixtureRun.h"
#include "LineHistory.h"
#include "LineRun.h"
#include "RunCounts.h"
#include "Shift.h"
#include "StationCheck.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class Workflow;

// Why the station does not take a serial or start now.
enum class Refusal {
    None,
    Running, // a board or a panel runs: scan the next one after it
    RecordMissing, // a board was burned that the history does not hold: the engineer must look
    Locked, // failures in a row
    BadSerial, // not a serial number of this line
    BadProduct, // no product, or one no board can be judged by
    NoOperator, // nobody signed in, and the station requires someone
    StationFault, // the station check found a part that is not fine
    InPanel, // the fixture holds this serial in another socket
    PanelFull, // every socket has its board
    NothingScanned, // a panel with no board
    CheckDue, // the check standard must be measured first
};

// [CheckStandard] of tovrin.ini.
struct CheckStandardSettings {
    QString serial; // empty: the station has no check standard
    double noLoad = 0, loaded = 0; // its outputs, in the product's unit
    double uncertainty = 0; // of those, k = 2, in the same unit
    int everyBoards = 0; // 0: never by count
    double everyHours = 0; // 0: never by time

    bool Configured() const { return !serial.isEmpty(); }
    // Why the values cannot judge a check; empty when they can.
    QString Problem() const;
    static CheckStandardSettings Read(Workflow &flow);
};

// A check of the check standard.
struct CheckOutcome {
    bool measured = false; // both points were read
    bool within = false; // within its limits, and no run rule broken
    QString text; // the operator's line
    QString detail; // the engineer's: what was read against what, and the limits
    double deviationPct = 0; // the worse point's deviation from its reference, % of span
    double normalizedError = 0; // |deviation| / the combined U of reference and reading
    QString ruleBroken; // the run rule of the checks' chart the check broke; empty: none
    qint64 session = -1;
    // Out of its limits: the boards measured since the last good check, for review.
    QList<RecordStore::Session> review;
};

// What the station says to a serial scanned, or to Start.
struct Admission {
    enum class Kind { Take, Ask, Refuse };
    Kind kind = Kind::Refuse;
    Refusal cause = Refusal::None;
    QString text; // the operator's line: what was refused or asked, and what to do
    QString code; // a station's cause for a batch run's JSON line (StationLocked, StationPort, ...)
    int burns = 0; // Ask: how often the board was burned before; -1: the history cannot say
    QString duplicate; // Ask: "Board W1 was burned once already.", and whose history says so

    bool Taken() const { return kind == Kind::Take; }
};

// A board on the list of the last boards.
struct BoardLine {
    QDateTime at; // UTC
    QString serial;
    int retest = 0;
    QString product;
    LineOutcome outcome = LineOutcome::StationError;
    bool stopped = false;
};

class Station : public QObject {
    Q_OBJECT
public:
    static constexpr int LastBoardCount = 20;
    // How the station reads today's history at its start: all of it for the counters and the last
    // boards (a window), or only the failures in a row for the lock (a batch run of one board,
    // which must not read a whole day's verdicts each time).
    enum class Load { Day, LockOnly };
    // How a serial came: Scan is its Enter (or a scanner's suffix) and never confirms a question;
    // Start is Start or F12, which confirm the question open for that serial; Told is a batch
    // run's command line, which names its boards on purpose.
    enum class Press { Scan, Start, Told };

    Station(Workflow &flow, FixtureSetup fixture = {}, Load load = Load::Day, QObject *parent = nullptr);
    ~Station() override;

    const LineSettings &Settings() const { return settings; }
    Shift &Operators() { return shift; }
    bool IsFixture() const { return fixture.IsFixture(); }
    const FixtureSetup &Fixture() const { return fixture; }

    // The station check: the port given (a fixture: its sockets'), the instruments, the
    // references, the history, the product and the settings. True when every part is fine.
    bool Check(const QString &port = {});
    const QList<PartStatus> &Parts() const { return parts; }
    std::optional<PartStatus> Problem() const { return StationCheck::FirstProblem(parts); }
    // The first problem as the operator reads it; empty when there is none.
    QString ProblemText() const;
    // Neither running, locked, stopped for a missing record, nor with a part of the check failed.
    bool Ready() const;

    Admission Admit(const QString &serial, Press press);
    // "Board W1 was burned once already.", with whose history says so; empty when never.
    QString DuplicateText(const QString &serial);
    // The serial a question is open for (burned before); empty when none is.
    QString Question() const { return question; }

    // A fixture's panel: the serials scanned so far in socket order; empty: a socket skipped.
    const QStringList &Panel() const { return panel; }
    int NextSocket() const { return static_cast<int>(panel.size()); }
    bool PanelFull() const { return NextSocket() >= fixture.sockets.size(); }
    bool Skip();
    void ClearPanel();
    // The sockets' serials of the panel that ran last.
    const QStringList &LastPanel() const { return lastPanel; }
    // Whether the panel may run now; Take when it may.
    Admission MayRunPanel();

    void SetAskReading(LineRun::AskReading ask) { askReading = std::move(ask); }
    // One board, taken by Admit. Counted, listed, locked after, as the history will hold it.
    LineResult RunBoard(const QString &serial, const QString &port);
    // The panel scanned, after MayRunPanel; one result per socket, nullopt for an empty one.
    QList<std::optional<LineResult>> RunPanel();
    // Ends the run under way at its next step before the burn; a burn under way finishes first.
    // Asked before a run (a batch run's signal during the station check), it stops that run before
    // it opens anything.
    void RequestStop();
    bool Running() const { return running; }

    bool Locked() const { return lockCause != LockCause::None; }
    // Locked because the check standard was out of its limits, rather than for failures.
    bool LockedByCheck() const { return lockCause == LockCause::CheckStandard; }
    QString LockedText() const;

    const CheckStandardSettings &CheckStandard() const { return check; }
    // Why a check of the check standard is due before the next board; empty when none is.
    QString CheckDue() const;
    // "Check standard CHK-1: next after 12 boards or at 16:40."; empty without one.
    QString CheckStatusText() const;
    // Measures the check board on the port as a board is measured and judges it against its
    // values: out of its limits, or breaking a run rule of its chart, locks the station.
    CheckOutcome RunCheckStandard(const QString &port);
    static QByteArray CheckLine(const CheckOutcome &outcome);
    enum class ReleaseResult { Released, NoPassword, WrongPassword };
    // The administrator password releases the lock.
    ReleaseResult Release(const QString &password);
    // What the station could not do beside a board (record its lock, read its history); empty
    // when nothing.
    QString Note() const { return note; }
    // Why nothing runs until the engineer has looked; empty when the station runs.
    QString StoppedFor() const { return stoppedFor; }

    const Statistics::RunCounts &Counts() const { return counts; }
    // "Today: 3 boards in 4 runs (1 retest), 2 passed, 1 failed; first-pass yield 66.7 %; ..."
    QString CountersText() const;
    // Newest first.
    const QList<BoardLine> &LastBoards() const { return lastBoards; }
    // The drift warning of the product's incoming boards; empty when there is none.
    QString DriftWarning();

    // A result's operator line: what the word rests on and what to do. The engineer's detail is
    // the result's reason.
    static QString OperatorLine(const LineResult &result);
    // What kept the station from judging the board, in a word or two ("meter", "port lost").
    static QString CauseName(const LineResult &result);
    // "W100", or "W100 RETEST #2".
    static QString BoardName(const QString &serial, int retest);

    // A batch run's JSON line, with the session's number on the line's history once it arrived
    // there (waiting at most forwardMs).
    QByteArray BatchLine(LineResult &result, int forwardMs);
    void NumberOnLine(LineResult &result, int forwardMs);
    // A refusal's text for a batch run's caller.
    QString BatchText(const Admission &refusal) const;
    // 0 PASS, 1 FAIL, 3 station error; refusals: 2 for what the command line or setup must
    // correct, 3 for the station's own.
    static int ExitCode(LineOutcome outcome);
    static int ExitCode(const Admission &refusal);

Q_SIGNALS:
    void BoardStarted(const QString &serial, int retest);
    void StepStarted(const QString &name);
    void StepEnded(const QString &name, bool ok, qint64 ms, const QString &text);
    void SocketStarted(int socket);
    void SocketStep(int socket, const QString &name);
    void SocketFinished(int socket, const LineResult &result);
    // The station check begins or has ended: no board may start meanwhile.
    void Checking(bool on);
    // Counters, last boards, lock, note or the check changed.
    void Changed();

private:
    enum class LockCause { None, Failures, CheckStandard };
    static QString DuplicateText(const QString &serial, const RecordSpool::Burns &burns);
    Admission Refuse(Refusal cause, const QString &text, const QString &code = {});
    void LoadDay(bool verdicts);
    // The station check over these ports, the first with the instruments and the history.
    void CheckPorts(const QStringList &ports);
    // The check board on the port through `on`, judged and recorded; the station's state is the
    // caller's to change.
    CheckOutcome MeasureCheck(Workflow &on, const QString &port) const;
    void Lock(LockCause cause, const QString &why);
    QString LockCode() const;
    // One run of a board: counted, listed, and the lock after it.
    void Account(const LineResult &result);
    void LockIfDue(bool record);

    Workflow &flow;
    FixtureSetup fixture;
    LineSettings settings;
    Shift shift;
    LineHistory history;
    LineRun run;
    LineRun::AskReading askReading;
    FixtureRun *panelRun = nullptr;
    QList<PartStatus> parts;
    QString question;
    QStringList panel, lastPanel;
    bool running = false;
    bool checking = false;
    bool stopAsked = false; // for the next run, when none is under way
    LockCause lockCause = LockCause::None;
    int failsInARow = 0;
    CheckStandardSettings check;
    QDateTime lastGoodCheck; // UTC; invalid: none today
    int boardsSinceCheck = 0; // judged runs since then
    bool checkFailed = false; // the latest check was out of its limits
    std::vector<double> checkDeviations; // today's checks, oldest first, for the run rules
    QString stoppedFor;
    QString note;
    QString countersNote; // why the counters do not hold the whole day
    Statistics::RunCounts counts;
    QList<BoardLine> lastBoards;
};
