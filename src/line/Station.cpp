/*
 * Decides whether a board or a panel may run, runs it, and keeps the day's counters, locks and
 * check-standard state that the next decision rests on. A scan goes through Admit; a single board
 * then goes to RunBoard, while a fixture fills its panel scan by scan and then needs MayRunPanel
 * before RunPanel. Each result ends in Account, which updates the counters and may lock the
 * station, and Release lifts the lock. RunCheckStandard measures a known reference in place of a
 * board and locks the station when the reading is out of limits. At start the same state is
 * rebuilt from the history, so a restart does not clear a lock. The flags running and checking
 * keep these paths from overlapping.
 */
#include "Station.h"

#include "AdminPassword.h"
#include "CommandLine.h"
#include "LineNumbers.h"
#include "LineReport.h"
#include "Workflow.h"
#include "CheckFigures.h"
#include "ControlChart.h"
#include "LocalSettings.h"
#include "ProfileFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

// These values are what a batch caller sees, so changing one changes the outcome its scripts read.
// A refusal for bad input uses CommandLine::ExitUsage instead.
constexpr int ExitPass = 0;
constexpr int ExitFail = 1;
constexpr int ExitStationError = 3;

QString FolderOf(Workflow &flow) { return QFileInfo(flow.LocalSettingsFile().FileName()).absolutePath(); }

// Splits the one StationError outcome in two, so that a run somebody stopped is counted as a stop
// and not as a fault of the station.
RunOutcome RunOutcomeOf(const LineResult &result)
{
    switch (result.outcome) {
    case LineOutcome::Pass:
        return RunOutcome::Passed;
    case LineOutcome::Fail:
        return RunOutcome::Failed;
    case LineOutcome::StationError:
        break;
    }
    return result.Stopped() ? RunOutcome::Stopped : RunOutcome::StationError;
}

// How much of the tolerance a passed board used up, with its sign kept: 0.2 % off with a tolerance
// of 0.5 % gives 40, and -0.2 % gives -40. The negated test also turns away a tolerance that is
// not a number, so nothing is divided by zero or NaN.
std::optional<double> PctOfTolerance(const Verdict &v)
{
    if (v.result != VerdictResult::Passed || !v.asLeftPct || !(v.tolerancePct > 0))
        return std::nullopt;
    return *v.asLeftPct / v.tolerancePct * 100.0;
}

} // namespace

// Rebuilds the state from the history before the first board can be admitted. Without Load::Day
// the day is still read when a check standard is configured, since CheckDue needs the last good
// check; otherwise only the run of failures is fetched, and only if it can lock the station.
Station::Station(Workflow &workflow, FixtureSetup setup, Load load, QObject *parent)
    : QObject(parent), flow(workflow), fixture(std::move(setup)), settings(LineSettings::Read(workflow)),
      shift(settings.shiftHours, settings.operatorRequired), history(FolderOf(workflow)),
      run(workflow, [this](Workflow::Point point, const QString &unit) {
          // askReading is looked up at each call, so it may be set after the station is built.
          // While it is unset, the run gets no reading.
          return askReading ? askReading(point, unit) : std::optional<double>();
      })
{
    connect(&run, &LineRun::StepStarted, this, &Station::StepStarted);
    connect(&run, &LineRun::StepEnded, this, &Station::StepEnded);
    check = CheckStandardSettings::Read(workflow);
    if (load == Load::Day || check.Configured()) {
        LoadDay(load == Load::Day);
    } else if (settings.lockAfterFailures > 0) {
        // A negative answer counts as no failures, so it cannot disturb the comparison in
        // LockIfDue.
        failsInARow = std::max(history.FailsInARow(), 0);
    }
    // A lock found in the history holds after a restart; it was recorded when it fell.
    LockIfDue(false);
}

Station::~Station() = default;

// Replays the day's sessions in the order given, doing to the counters what Account,
// RunCheckStandard and Release did live. A change to how one of those counts must be made here
// too, or the figures will differ after a restart.
void Station::LoadDay(bool verdicts)
{
    const std::optional<QList<StationSession>> day = history.Today(verdicts);
    if (!day) {
        // CountersText adds this note under the figures, so that nobody takes counters that start
        // at zero for the whole day.
        countersNote = QStringLiteral("The history cannot be read: these counters start now.");
        return;
    }
    for (const StationSession &session : *day) {
        if (session.release) {
            counts.Released();
            // A release ends a lock found earlier in the replay, while a failed check later in the
            // day locks again. checkFailed stays as it is, so a good check is still asked for
            // after the release.
            lockCause = LockCause::None;
            continue;
        }
        if (session.checkWithin) {
            if (*session.checkWithin) {
                lastGoodCheck = session.started;
                boardsSinceCheck = 0;
                checkDeviations.push_back(session.checkDeviationPct);
                checkFailed = false;
            } else {
                // The cause is set directly and not through Lock(), which would write a second
                // lock to the history at each start.
                lockCause = LockCause::CheckStandard;
                checkFailed = true;
            }
            continue;
        }
        // A session with no serial number belongs to no board, such as a check standard that could
        // not be measured, and must not reach the counters.
        if (session.serial.isEmpty())
            continue;
        LineResult result;
        result.verdict = session.verdict;
        result.outcome = OutcomeOf(session.verdict);
        result.serial = session.serial;
        counts.Add(session.serial, RunOutcomeOf(result), PctOfTolerance(session.verdict));
        boardsSinceCheck += IsJudged(RunOutcomeOf(result)) ? 1 : 0;
        // Newest first, as in Account, so trimming from the end drops the oldest boards.
        lastBoards.prepend(
            {session.started, session.serial, session.retest, session.product, result.outcome, result.Stopped()});
    }
    while (lastBoards.size() > LastBoardCount)
        lastBoards.removeLast();
    // The constructor passes this count on to LockIfDue, which sets the lock again if the limit is
    // reached.
    failsInARow = counts.FailsInARow();
}

// Checks the station unless it is busy; during a run or another check it answers from what is
// already known and leaves the instruments alone. On a fixture the given port is ignored and the
// port of each socket is checked.
bool Station::Check(const QString &port)
{
    if (running || checking)
        return !Problem();
    QStringList ports{port};
    if (fixture.IsFixture()) {
        ports.clear();
        for (const FixtureSocket &socket : std::as_const(fixture.sockets))
            ports << socket.port;
    }
    CheckPorts(ports);
    return !Problem();
}

// The list must hold at least one port, since the first one is checked together with the
// instruments. The flag is raised before the signal, so a slot that calls Admit or Check in answer
// finds the station busy.
void Station::CheckPorts(const QStringList &ports)
{
    checking = true;
    Q_EMIT Checking(true);
    // The instruments and the history once, with the first port; then each other port.
    parts = StationCheck::CheckAll(flow, ports.first());
    for (qsizetype i = 1; i < ports.size(); ++i)
        parts << StationCheck::CheckPort(ports[i]);
    // A fixture's sockets open the instruments on their own.
    if (fixture.IsFixture())
        flow.ReleaseInstruments();
    checking = false;
    Q_EMIT Checking(false);
    Q_EMIT Changed();
}

QString Station::ProblemText() const
{
    const std::optional<PartStatus> problem = Problem();
    if (!problem)
        return {};
    return QStringLiteral("%1: %2 No board can be run until this is put right; then press Check again.")
        .arg(StationCheck::Name(problem->part), problem->text);
}

// Covers only the state of the station itself. A missing sign-in or a check standard that is due
// does not show here; Admit refuses for those with its own text.
bool Station::Ready() const { return !running && !checking && !Locked() && stoppedFor.isEmpty() && !Problem(); }

Admission Station::Refuse(Refusal cause, const QString &text, const QString &code)
{
    Admission a;
    a.cause = cause;
    a.text = text;
    a.code = code;
    return a;
}

// The refusals go from the station's state to the scan itself and then to what the run needs, and
// the first that applies is the one shown. On a fixture, taking a board also puts its serial
// number in the panel, so a call that succeeds is not a mere query.
Admission Station::Admit(const QString &scanned, Press press)
{
    const QString serial = scanned.trimmed();
    if (running || checking)
        return Refuse(Refusal::Running,
            fixture.IsFixture()
                ? QStringLiteral("The panel is running: scan the next panel's boards once it has ended.")
                : QStringLiteral("A board is running: scan the next one when this one has ended."));
    if (!stoppedFor.isEmpty())
        return Refuse(Refusal::RecordMissing, stoppedFor, StationCheck::Code(StationPart::History));
    if (Locked())
        return Refuse(Refusal::Locked, LockedText(), LockCode());
    if (fixture.IsFixture() && PanelFull())
        return Refuse(
            Refusal::PanelFull, QStringLiteral("Every socket has its board: press Start, or Clear to scan again."));
    if (const QString problem = LineRun::SerialProblem(serial, settings.serialPattern); !problem.isEmpty())
        return Refuse(Refusal::BadSerial, problem);
    // The place in the panel is the place in fixture.sockets, and the number shown is that
    // socket's own index, which can differ from the place.
    if (fixture.IsFixture() && panel.contains(serial))
        return Refuse(Refusal::InPanel,
            QStringLiteral("%1 is in socket %2 already: scan the board of socket %3.")
                .arg(serial)
                .arg(fixture.sockets[panel.indexOf(serial)].index)
                .arg(fixture.sockets[NextSocket()].index));
    if (const QString problem = LineRun::ProductProblem(flow.Product()); !problem.isEmpty())
        return Refuse(Refusal::BadProduct, problem, StationCheck::Code(StationPart::Product));
    if (!shift.MayStart())
        return Refuse(Refusal::NoOperator, Shift::AskText());
    if (const std::optional<PartStatus> problem = Problem())
        return Refuse(Refusal::StationFault, ProblemText(), StationCheck::Code(problem->part));
    if (const QString due = CheckDue(); !due.isEmpty())
        return Refuse(Refusal::CheckDue, due, QStringLiteral("CheckStandardDue"));
    // A label scanned twice, or a board back from the failed pile: someone must say so, with a key
    // a scanner does not send.
    if (press != Press::Told) {
        const RecordSpool::Burns burns = flow.Burns(serial);
        // A count below zero means the history cannot tell, and that asks too. The question is
        // passed by Press::Start only if it was last asked for this same serial number: scan A,
        // scan B, then Start on A asks again about A. Press::Told skips the question altogether.
        if (burns.count != 0 && !(press == Press::Start && question == serial)) {
            question = serial;
            Admission ask;
            ask.kind = Admission::Kind::Ask;
            ask.burns = burns.count;
            ask.duplicate = DuplicateText(serial, burns);
            ask.text = QStringLiteral("%1 Check its label. To run it %2, press F12%3.")
                           .arg(ask.duplicate, burns.count > 0 ? QStringLiteral("again") : QStringLiteral("anyway"),
                               fixture.IsFixture() ? QString() : QStringLiteral(" or Run again"));
            return ask;
        }
    }
    // Clearing the question makes an answer good for one run only; the next scan of the same
    // burned board asks again.
    question.clear();
    if (fixture.IsFixture())
        panel << serial;
    Admission take;
    take.kind = Admission::Kind::Take;
    return take;
}

// A negative count gets the text that the history cannot say, instead of passing for a board never
// burned.
QString Station::DuplicateText(const QString &serial, const RecordSpool::Burns &burns)
{
    QString text = burns.count >= 0
        ? LineReport::DuplicateText(serial, burns.count)
        : QStringLiteral("The history cannot say whether %1 was burned before.").arg(serial);
    if (burns.stationOnly)
        text =
            (text + QStringLiteral(" Counted on this station only: the line's history does not answer now.")).trimmed();
    return text;
}

QString Station::DuplicateText(const QString &serial) { return DuplicateText(serial, flow.Burns(serial)); }

// An empty string takes the place of the skipped socket, so the boards scanned after it keep
// matching their sockets by position. The open question is dropped, since it was about a board
// that is not going in.
bool Station::Skip()
{
    if (running || !fixture.IsFixture() || PanelFull())
        return false;
    question.clear();
    panel << QString();
    return true;
}

// Does nothing during a run, because RunPanel is still working with this list and matches its
// results to it by position.
void Station::ClearPanel()
{
    if (running)
        return;
    panel.clear();
    lastPanel.clear();
    question.clear();
}

// Asks again much of what Admit asked at each scan, because a shift can end or a lock can fall
// between the first scan and Start. The cheap refusals come first, and the ports are checked only
// when nothing else stands in the way.
Admission Station::MayRunPanel()
{
    if (running || checking)
        return Refuse(Refusal::Running, QStringLiteral("The panel is running."));
    // A panel of skipped sockets only is refused here, which also makes sure that CheckPorts gets
    // at least one port.
    if (std::none_of(panel.cbegin(), panel.cend(), [](const QString &s) { return !s.isEmpty(); }))
        return Refuse(Refusal::NothingScanned, QStringLiteral("Scan the boards of the panel first."));
    if (!stoppedFor.isEmpty())
        return Refuse(Refusal::RecordMissing, stoppedFor, StationCheck::Code(StationPart::History));
    if (Locked())
        return Refuse(Refusal::Locked, LockedText(), LockCode());
    if (const QString problem = LineRun::ProductProblem(flow.Product()); !problem.isEmpty())
        return Refuse(Refusal::BadProduct, problem, StationCheck::Code(StationPart::Product));
    if (!shift.MayStart())
        return Refuse(Refusal::NoOperator, Shift::AskText());
    // The ports of the sockets that hold a board.
    QStringList ports;
    for (qsizetype i = 0; i < panel.size(); ++i)
        if (!panel[i].isEmpty())
            ports << fixture.sockets[i].port;
    CheckPorts(ports);
    // Asked after CheckPorts, so the answer reflects the check just made and not the one from when
    // the boards were scanned.
    if (const std::optional<PartStatus> problem = Problem())
        return Refuse(Refusal::StationFault, ProblemText(), StationCheck::Code(problem->part));
    if (const QString due = CheckDue(); !due.isEmpty())
        return Refuse(Refusal::CheckDue, due, QStringLiteral("CheckStandardDue"));
    Admission take;
    take.kind = Admission::Kind::Take;
    return take;
}

// Expects that Admit has taken the board; nothing is refused here. The person and order are set
// just before the run, so a sign-in or a new order since the last board takes effect.
LineResult Station::RunBoard(const QString &serial, const QString &port)
{
    // Read before the run, so that this run does not count itself: one earlier judged run gives 1,
    // shown as RETEST #1. A negative answer becomes 0.
    const int retest = std::max(history.JudgedRuns(serial), 0);
    flow.SetPersonAndOrder(shift.Person(), shift.Order());
    running = true;
    Q_EMIT BoardStarted(serial, retest);
    LineResult result = run.Run(serial, port);
    // Must be cleared before the Check below, which does nothing while a board is running.
    running = false;
    stopAsked = false;
    result.retest = retest;
    Account(result);
    // A stopped run says nothing about the station, and a station halted for a missing record
    // stays halted whatever a check finds, so neither is followed by a check.
    if (result.outcome == LineOutcome::StationError && !result.Stopped() && stoppedFor.isEmpty())
        Check(port); // whatever failed may fail the next board too: the panel shows it
    Q_EMIT Changed();
    return result;
}

// Runs the scanned panel and gives one entry for each place, with no value where there is no
// result. Expects MayRunPanel to have said yes. The retest numbers are read for the whole panel
// before any board runs, so the panel's own runs are not in them.
QList<std::optional<LineResult>> Station::RunPanel()
{
    QList<int> retests;
    for (const QString &serial : std::as_const(panel))
        retests << (serial.isEmpty() ? 0 : std::max(history.JudgedRuns(serial), 0));
    running = true;
    FixtureRun sockets(FolderOf(flow), fixture, flow.Product());
    // Points at a local object so that RequestStop can reach the sockets while they run. It is set
    // back to null as soon as the run returns, before the object goes away.
    panelRun = &sockets;
    if (stopAsked)
        sockets.RequestStop();
    connect(&sockets, &FixtureRun::SocketStarted, this, &Station::SocketStarted);
    connect(&sockets, &FixtureRun::SocketStep, this, &Station::SocketStep);
    // The signal names a socket by its index, while the retest numbers go by place, so the place
    // is looked up first. The result is a copy: the number set here reaches the listeners only and
    // is set again on the returned results below.
    connect(&sockets, &FixtureRun::SocketFinished, this, [this, &retests](int socket, LineResult result) {
        const auto i = std::find_if(fixture.sockets.cbegin(), fixture.sockets.cend(), [socket](const FixtureSocket &s) {
            return s.index == socket;
        }) - fixture.sockets.cbegin();
        result.retest = retests.value(i);
        Q_EMIT SocketFinished(socket, result);
    });
    // The person and order are copied once, so all the sockets record the same ones even if a
    // shift ends while the panel runs.
    sockets.PrepareEach([person = shift.Person(), order = shift.Order()](
                            Workflow &socket) { socket.SetPersonAndOrder(person, order); });
    QList<std::optional<LineResult>> results = sockets.Run(panel);
    panelRun = nullptr;
    stopAsked = false;
    running = false;
    // Counted in socket order, as if the boards had come one after another.
    for (qsizetype i = 0; i < results.size(); ++i)
        if (results[i]) {
            results[i]->retest = retests.value(i);
            Account(*results[i]);
        }
    // The finished panel is kept for display while the live one is emptied for the next scans.
    lastPanel = panel;
    panel.clear();
    Q_EMIT Changed();
    return results;
}

void Station::RequestStop()
{
    // A stop that comes before the run (during the station check, say) stops the run when it
    // begins: it is never lost.
    if (panelRun)
        panelRun->RequestStop();
    else
        run.RequestStop();
    // RunPanel reads this when it creates its sockets, which do not exist yet if the stop came
    // early. Both kinds of run clear it at their end, so a stop does not carry over to the next
    // board.
    stopAsked = true;
}

// The one place where a live result enters the counters, for single boards and panels alike.
// LoadDay must count in the same way.
void Station::Account(const LineResult &result)
{
    const RunOutcome outcome = RunOutcomeOf(result);
    counts.Add(result.serial, outcome, PctOfTolerance(result.verdict));
    boardsSinceCheck += IsJudged(outcome) ? 1 : 0;
    // Only a judged board touches the row of failures: fail, station error, fail makes two in a
    // row, while fail, pass, fail makes one.
    if (outcome == RunOutcome::Passed)
        failsInARow = 0;
    else if (outcome == RunOutcome::Failed)
        ++failsInARow;
    lastBoards.prepend({QDateTime::currentDateTimeUtc(), result.serial, result.retest, result.product, result.outcome,
        result.Stopped()});
    while (lastBoards.size() > LastBoardCount)
        lastBoards.removeLast();
    // A burned board without its full record halts the station in a way that Release does not
    // lift, because Release clears only the lock.
    if (result.recordIncomplete)
        stoppedFor =
            QStringLiteral("%1 The station is stopped: call the engineer, then start it again.").arg(result.reason);
    LockIfDue(true);
}

// Locks when the row reaches the limit: with a limit of 3, the third failure locks. A limit of 0
// or less turns this off. A lock already in place keeps its cause, so a check-standard lock is not
// renamed.
void Station::LockIfDue(bool record)
{
    if (Locked() || settings.lockAfterFailures <= 0 || failsInARow < settings.lockAfterFailures)
        return;
    if (record)
        Lock(LockCause::Failures, QStringLiteral("%1 boards failed in a row.").arg(failsInARow));
    else
        lockCause = LockCause::Failures;
}

void Station::Lock(LockCause cause, const QString &why)
{
    // Set before the history is written, so the station is locked even if the record fails; the
    // failure is then told in the note.
    lockCause = cause;
    if (!history.RecordLock(why))
        note = QStringLiteral("The lock could not be recorded in the history: %1").arg(history.Error());
}

QString Station::LockCode() const
{
    return lockCause == LockCause::CheckStandard ? QStringLiteral("CheckStandard") : QLatin1String(LockedReasonCode);
}

QString Station::LockedText() const
{
    if (lockCause == LockCause::CheckStandard)
        return QStringLiteral("The check standard %1 was out of its limits: the station is locked, since the meter or "
                              "the source may no longer read true. Call the engineer: the boards measured since its "
                              "last good check are listed for review (tovrin-records review --since-check), and the "
                              "administrator password releases the station (Release). Then check the standard again.")
            .arg(check.serial);
    return QStringLiteral("%1 failed in a row: the station is locked, since the fault may be the station's. Call the "
                          "engineer: the administrator password releases it (Release).")
        .arg(LineNumbers::Count(failsInARow, QStringLiteral("board"), QStringLiteral("boards")));
}

// Lifts either kind of lock against the administrator password. With no password stored there is
// nothing to compare with, so the lock stays and the caller is told why.
Station::ReleaseResult Station::Release(const QString &password)
{
    const QString hash = LocalSettings::AdminPasswordHash(flow.LocalSettingsFile());
    if (hash.isEmpty())
        return ReleaseResult::NoPassword;
    if (!VerifyAdminPassword(hash, password))
        return ReleaseResult::WrongPassword;
    // Written before the row of failures is set to zero, since the text quotes it. If the history
    // refuses it, the station is released all the same, but LoadDay will not find this release
    // after a restart.
    const bool recorded =
        history.RecordRelease(QStringLiteral("by the administrator after %1 boards failed in a row.").arg(failsInARow));
    note = recorded ? QString()
                    : QStringLiteral("The release could not be recorded in the history: %1").arg(history.Error());
    lockCause = LockCause::None;
    failsInARow = 0;
    counts.Released();
    Q_EMIT Changed();
    return ReleaseResult::Released;
}

// Counts boards by serial number and not by run: 10 runs over 8 boards read as 2 retests, and if 7
// of the 8 ended passed, 1 is shown as failed. With no boards yet the yield is a dash, not a
// division by zero.
QString Station::CountersText() const
{
    const Statistics::YieldFigures f = counts.Figures();
    const QString yield =
        f.serials ? QStringLiteral("%1 %").arg(100.0 * f.FirstPassYield(), 0, 'f', 1) : QStringLiteral("-");
    QString text = QStringLiteral("Today: %1 in %2 (%3), %4 passed, %5 failed; first-pass yield %6")
                       .arg(LineNumbers::Count(f.serials, QStringLiteral("board"), QStringLiteral("boards")),
                           LineNumbers::Count(f.runs, QStringLiteral("run"), QStringLiteral("runs")),
                           LineNumbers::Count(f.runs - f.serials, QStringLiteral("retest"), QStringLiteral("retests")))
                       .arg(f.endedPassed)
                       .arg(f.serials - f.endedPassed)
                       .arg(yield);
    if (counts.StationErrors() > 0)
        text += QStringLiteral("; %1 (not counted)")
                    .arg(LineNumbers::Count(
                        counts.StationErrors(), QStringLiteral("station error"), QStringLiteral("station errors")));
    if (counts.Stops() > 0)
        text += QStringLiteral("; %1 stopped").arg(counts.Stops());
    if (!countersNote.isEmpty())
        text += QLatin1Char('\n') + countersNote;
    return text;
}

QString Station::DriftWarning() { return history.DriftWarning(flow.Product().Model); }

QString Station::BoardName(const QString &serial, int retest)
{
    return retest > 0 ? QStringLiteral("%1 RETEST #%2").arg(serial).arg(retest) : serial;
}

QString Station::OperatorLine(const LineResult &result)
{
    const QString board = BoardName(result.serial, result.retest);
    switch (result.outcome) {
    case LineOutcome::Pass:
        return QStringLiteral("%1: %2 % of span off, within %3 %.")
            .arg(board, PercentText(result.verdict.asLeftPct.value_or(std::nan(""))),
                LineNumbers::Plain(result.verdict.tolerancePct));
    case LineOutcome::Fail:
        return QStringLiteral("%1: %2. Set it aside as failed.")
            .arg(board, RecordNames::Describe(result.verdict.reason));
    case LineOutcome::StationError:
        break;
    }
    // The order matters from here: a stop comes first, then a burned board with an incomplete
    // record, which halts the station. The general text for burned boards must come after it, or
    // the operator would not learn that the station is stopped.
    if (result.Stopped())
        return QStringLiteral("%1: %2").arg(board, LineRun::StoppedText());
    if (result.recordIncomplete)
        return QStringLiteral("%1: burned, but its record is not complete. The station is stopped: call the engineer.")
            .arg(board);
    if (result.burned)
        return QStringLiteral("%1: burned, but not judged. Set it aside and call the engineer.").arg(board);
    return QStringLiteral("%1: %2. The board is not judged and not burned: call the engineer.")
        .arg(board, CauseName(result));
}

// Takes the most exact cause there is: the verdict's reason, then the station part whose code
// matches the result, then a general name.
QString Station::CauseName(const LineResult &result)
{
    if (result.verdict.reason != FailReason::None)
        return RecordNames::Describe(result.verdict.reason);
    for (const StationPart part : StationCheck::AllParts)
        if (StationCheck::Code(part) == result.reasonCode)
            return StationCheck::Name(part);
    return QStringLiteral("station error");
}

void Station::NumberOnLine(LineResult &result, int forwardMs)
{
    // A line's history on a server numbers the session when the station's spool forwards it.
    result.session = flow.LineHistorySession(result.session, forwardMs);
}

// Changes the caller's result too: its session becomes the number on the line's history, so what
// the caller prints later agrees with this line.
QByteArray Station::BatchLine(LineResult &result, int forwardMs)
{
    NumberOnLine(result, forwardMs);
    return LineReport::JsonLine(result);
}

// Rewords only the refusals whose usual text tells the reader to press a button or sign in at the
// window. The others keep the text they were refused with, as does a station fault that is no
// longer there when this is called.
QString Station::BatchText(const Admission &refusal) const
{
    // Nobody at a batch run presses Check again or Release: its caller reads what stands.
    switch (refusal.cause) {
    case Refusal::StationFault:
        if (const std::optional<PartStatus> problem = Problem())
            return QStringLiteral("STATION ERROR (%1): %2 No board is judged or burned.")
                .arg(StationCheck::Name(problem->part), problem->text);
        break;
    case Refusal::Locked:
        if (LockedByCheck())
            return QStringLiteral("STATION LOCKED: the check standard %1 was out of its limits. No board is judged or "
                                  "burned. Call the engineer, who reviews the boards since its last good check and "
                                  "releases the station in its window with the administrator password.")
                .arg(check.serial);
        return QStringLiteral("STATION LOCKED: %1 boards failed in a row. No board is judged or burned. Call the "
                              "engineer, who releases the station in its window with the administrator password.")
            .arg(failsInARow);
    case Refusal::NoOperator:
        return QStringLiteral("This station records who runs each board (OperatorRequired in [Line] of tovrin.ini): "
                              "name the operator with --operator.");
    default:
        break;
    }
    return refusal.text;
}

int Station::ExitCode(LineOutcome outcome)
{
    switch (outcome) {
    case LineOutcome::Pass:
        return ExitPass;
    case LineOutcome::Fail:
        return ExitFail;
    case LineOutcome::StationError:
        break;
    }
    return ExitStationError;
}

// Tells a caller whether the station or its own input is at fault. A missing operator counts as
// input, since --operator puts it right. There is no default case, so a compiler that warns about
// unhandled values will point here when a refusal is added.
int Station::ExitCode(const Admission &refusal)
{
    switch (refusal.cause) {
    case Refusal::RecordMissing:
    case Refusal::Locked:
    case Refusal::StationFault:
    case Refusal::Running:
    case Refusal::CheckDue:
        return ExitStationError;
    case Refusal::None:
    case Refusal::BadSerial:
    case Refusal::BadProduct:
    case Refusal::NoOperator:
    case Refusal::InPanel:
    case Refusal::PanelFull:
    case Refusal::NothingScanned:
        break;
    }
    return CommandLine::ExitUsage;
}

QString CheckStandardSettings::Problem() const
{
    if (!Configured())
        return {};
    // The uncertainty must be above zero because MeasureCheck divides by a figure built from it.
    // The negated comparison refuses NaN as well.
    if (!std::isfinite(noLoad) || !std::isfinite(loaded) || !(uncertainty > 0))
        return QStringLiteral("The check standard %1 has no NoLoad, Loaded and Uncertainty (above 0) in "
                              "[CheckStandard] of tovrin.ini: write its values from its calibration.")
            .arg(serial);
    return {};
}

CheckStandardSettings CheckStandardSettings::Read(Workflow &flow)
{
    const ProfileView local = flow.LocalSettingsFile().Read();
    CheckStandardSettings c;
    c.serial = ReadSetting(local, LocalSettings::CheckStandard::Serial).trimmed();
    c.noLoad = ReadSetting(local, LocalSettings::CheckStandard::NoLoad);
    c.loaded = ReadSetting(local, LocalSettings::CheckStandard::Loaded);
    c.uncertainty = ReadSetting(local, LocalSettings::CheckStandard::Uncertainty);
    // Zero turns a limit off, and a negative number or hours that are not finite count as zero.
    // With both limits off, CheckDue is content with one good check until a later one fails.
    c.everyBoards = std::max(0, ReadSetting(local, LocalSettings::CheckStandard::EveryBoards));
    const double hours = ReadSetting(local, LocalSettings::CheckStandard::EveryHours);
    c.everyHours = std::isfinite(hours) && hours > 0 ? hours : 0;
    return c;
}

// Says why a check is needed before the next board, or nothing when none is. No good check on
// record comes first, because the limits below are counted from that check.
QString Station::CheckDue() const
{
    if (!check.Configured())
        return {};
    const QString ask = QStringLiteral("Put the check standard %1 on the station and press Check standard.").arg(check.serial);
    if (!lastGoodCheck.isValid())
        return QStringLiteral("The day's first board waits for a good check of the check standard. %1").arg(ask);
    // Released after a check out of its limits, the station still needs a good one.
    if (checkFailed)
        return QStringLiteral("The last check of the check standard was out of its limits. %1").arg(ask);
    if (check.everyBoards > 0 && boardsSinceCheck >= check.everyBoards)
        return QStringLiteral("%1 since the last check of the check standard. %2")
            .arg(LineNumbers::Count(boardsSinceCheck, QStringLiteral("board"), QStringLiteral("boards")), ask);
    // The hours may be a fraction: 0.5 becomes 1800 seconds after the last good check. Both times
    // are compared as moments, so the local time zone plays no part.
    if (check.everyHours > 0 &&
        lastGoodCheck.addSecs(static_cast<qint64>(check.everyHours * 3600)) <= QDateTime::currentDateTimeUtc())
        return QStringLiteral("%1 h since the last check of the check standard. %2")
            .arg(LineNumbers::Plain(check.everyHours), ask);
    return {};
}

QString Station::CheckStatusText() const
{
    if (!check.Configured())
        return {};
    if (const QString due = CheckDue(); !due.isEmpty())
        return QStringLiteral("Check standard %1: due now.").arg(check.serial);
    QStringList next;
    if (check.everyBoards > 0)
        next << QStringLiteral("after %1")
                    .arg(LineNumbers::Count(
                        check.everyBoards - boardsSinceCheck, QStringLiteral("more board"), QStringLiteral("more boards")));
    if (check.everyHours > 0)
        next << QStringLiteral("at %1").arg(lastGoodCheck.addSecs(static_cast<qint64>(check.everyHours * 3600))
                                                .toLocalTime()
                                                .toString(QStringLiteral("HH:mm")));
    return next.isEmpty() ? QStringLiteral("Check standard %1: good.").arg(check.serial)
                          : QStringLiteral("Check standard %1: good; next %2.").arg(check.serial, next.join(QStringLiteral(" or ")));
}

// Runs the check and acts on it; the measuring and judging are in MeasureCheck. A good check
// restarts the count of boards and hours, a bad one locks the station and lists the boards to
// review, and one that could not be measured changes neither.
CheckOutcome Station::RunCheckStandard(const QString &port)
{
    const auto refuse = [](const QString &text) {
        CheckOutcome refused;
        refused.text = text;
        refused.detail = text;
        return refused;
    };
    if (running || checking)
        return refuse(QStringLiteral("A board is running: check the standard when it has ended."));
    if (!check.Configured())
        return refuse(QStringLiteral("This station has no check standard: name one in [CheckStandard] of tovrin.ini."));
    if (const QString problem = check.Problem(); !problem.isEmpty())
        return refuse(problem);
    // A locked station cannot free itself with a good check: the release comes first, then the
    // check.
    if (Locked())
        return refuse(LockedText());
    if (!flow.HasMeter())
        return refuse(QStringLiteral("The check standard checks the meter and the source: it needs a meter in [Meter] "
                                     "of tovrin.ini."));
    if (const QString problem = LineRun::ProductProblem(flow.Product()); !problem.isEmpty())
        return refuse(problem);

    running = true;
    Q_EMIT Changed();
    CheckOutcome out;
    if (fixture.IsFixture()) {
        // The check board in the first socket, read through the fixture's scanner as its boards are.
        FixtureRun sockets(FolderOf(flow), fixture, flow.Product());
        // The order is left empty, so the check is not recorded under a customer's order.
        sockets.PrepareEach([person = shift.Person()](Workflow &socket) { socket.SetPersonAndOrder(person, {}); });
        const FixtureSocket first = fixture.sockets.first();
        sockets.OnSocket(first, [&](Workflow &socket) { out = MeasureCheck(socket, first.port); });
    } else {
        flow.SetPersonAndOrder(shift.Person(), QString());
        out = MeasureCheck(flow, port);
    }
    running = false;
    if (!out.measured) {
        Q_EMIT Changed();
        return out;
    }
    if (out.within) {
        lastGoodCheck = QDateTime::currentDateTimeUtc();
        boardsSinceCheck = 0;
        // Only good checks join the chart, here and in LoadDay, so a reading out of limits does
        // not shift the centre that later checks are held against.
        checkDeviations.push_back(out.deviationPct);
        checkFailed = false;
        out.text = QStringLiteral("Check standard %1 within its limits: the station reads true.").arg(check.serial);
    } else {
        // The boards in doubt are those since the last good check. Without one, the list starts at
        // local midnight, turned into UTC.
        out.review = history.BoardsSince(lastGoodCheck.isValid() ? lastGoodCheck : QDateTime(QDate::currentDate(), QTime(0, 0)).toUTC());
        // Outlives the lock: after Release, CheckDue goes on asking until a check is good.
        checkFailed = true;
        Lock(LockCause::CheckStandard,
            QStringLiteral("the check standard %1 was out of its limits; %2 to review.")
                .arg(check.serial, LineNumbers::Count(static_cast<int>(out.review.size()), QStringLiteral("board"),
                                       QStringLiteral("boards"))));
        out.text = QStringLiteral("Check standard %1 out of its limits: the station is locked. Call the engineer: %2 "
                                  "since its last good check to review.")
                       .arg(check.serial, LineNumbers::Count(static_cast<int>(out.review.size()),
                                              QStringLiteral("board"), QStringLiteral("boards")));
    }
    Q_EMIT Changed();
    return out;
}

// Measures on the given workflow, the station's own or a socket's, and changes no state of the
// station; the caller acts on the outcome. The caller must have passed check.Problem() first,
// since the judging needs a usable uncertainty.
CheckOutcome Station::MeasureCheck(Workflow &on, const QString &port) const
{
    CheckOutcome out;
    // Through the station's own path, in a session that names no board.
    on.SetSerialNumber(QString());
    if (on.PortOpen())
        on.ClosePort();
    QString failure = on.OpenPort(port);
    // Read even if the port did not open, so that a check that failed can still be reported with
    // its session.
    out.session = on.RecordSession();
    std::optional<MeasuredValue> noLoad, loaded;
    if (failure.isEmpty()) {
        const StepResult validated = on.Validate();
        if (validated.scan != ScanResult::Valid)
            failure = validated.message;
    }
    if (failure.isEmpty()) {
        const MeasureOutcome first = on.Measure(Workflow::Point::NoLoad);
        // The loaded point is not tried once the no-load point has failed, and the message kept is
        // that of the first failure.
        const MeasureOutcome second = first.value ? on.Measure(Workflow::Point::Loaded) : MeasureOutcome{};
        noLoad = first.value;
        loaded = second.value;
        if (!first.value)
            failure = first.message;
        else if (!second.value)
            failure = second.message;
    }
    if (!noLoad || !loaded) {
        if (on.PortOpen())
            on.ClosePort();
        out.text = QStringLiteral("The check standard %1 could not be measured: call the engineer.").arg(check.serial);
        out.detail = failure;
        return out;
    }
    out.measured = true;
    const TProduct &product = on.Product();
    const double span = std::fabs(product.OutputHigh - product.OutputLow);
    struct Point {
        double measured, reference, u, en;
    };
    const auto judge = [&](const MeasuredValue &m, double reference) {
        // The two uncertainties are joined as the root of the sum of squares. With 0.03 for the
        // reference and 0.04 for the reading, u is 0.05, so a reading 0.03 off gives en = 0.6,
        // within the limit of 1. A reading without a finite uncertainty is judged on the
        // reference's alone.
        const double u = std::hypot(check.uncertainty, std::isfinite(m.expandedU) ? m.expandedU : 0.0);
        return Point{m.value, reference, u, std::fabs(m.value - reference) / u};
    };
    const Point points[2] = {judge(*noLoad, check.noLoad), judge(*loaded, check.loaded)};
    const Point &worse = points[0].en >= points[1].en ? points[0] : points[1];
    out.normalizedError = worse.en;
    // Keeps its sign, unlike the normalized error, so the chart can show which way the station
    // drifts. A reading 0.03 high on a span of 10 gives 0.3 %; a span of zero gives 0.
    out.deviationPct = span > 0 ? (worse.measured - worse.reference) / span * 100.0 : 0.0;
    // The checks' individuals chart: a drift shows as a run before it leaves the limits. Its rules
    // need enough checks for a centre and a spread.
    constexpr std::size_t ChartFrom = 10;
    std::vector<double> chart = checkDeviations;
    chart.push_back(out.deviationPct);
    if (chart.size() >= ChartFrom)
        for (const Statistics::RuleBreak &b : Statistics::Individuals(chart).breaks)
            if (b.last == chart.size() - 1)
                out.ruleBroken = Statistics::Describe(b.rule);
    // Both must hold, so a check well inside its limits still locks the station when the chart
    // shows a run rule broken.
    out.within = out.normalizedError <= 1.0 && out.ruleBroken.isEmpty();
    const QString unit = product.MeasureUnit;
    out.detail = QStringLiteral("Check standard %1: no load %2 %3 against %4, loaded %5 %3 against %6; the worse point "
                                "is %7 % of span off, %8 of its limit (the reference's and the reading's U together, "
                                "k = 2)%9.")
                     .arg(check.serial, LineNumbers::Output(points[0].measured), unit,
                         LineNumbers::Output(points[0].reference), LineNumbers::Output(points[1].measured),
                         LineNumbers::Output(points[1].reference), PercentText(out.deviationPct))
                     .arg(QString::number(out.normalizedError, 'f', 2))
                     .arg(out.ruleBroken.isEmpty() ? QString()
                                                   : QStringLiteral("; the checks' chart breaks a run rule: %1")
                                                         .arg(out.ruleBroken));
    const CheckFigures figures{check.serial, points[0].measured, points[1].measured, check.noLoad, check.loaded,
        check.uncertainty, out.deviationPct, out.normalizedError, out.ruleBroken};
    on.RecordCheck(out.within, out.detail, figures.ToMap());
    on.ClosePort();
    return out;
}

// A check that could not be measured reads as ERROR and not FAIL, so a caller can tell a station
// that reads wrong from one that gave no reading. Both carry the same reason code, and a session
// below zero is written as null.
QByteArray Station::CheckLine(const CheckOutcome &outcome)
{
    QJsonArray review;
    for (const RecordStore::Session &s : outcome.review)
        review.append(QJsonObject{{QStringLiteral("session"), s.id}, {QStringLiteral("serial"), s.serial}});
    const QJsonObject o{{QStringLiteral("result"),
                            outcome.within ? QStringLiteral("PASS")
                                : outcome.measured ? QStringLiteral("FAIL")
                                                   : QStringLiteral("ERROR")},
        {QStringLiteral("reasonCode"), outcome.within ? QString() : QStringLiteral("CheckStandard")},
        {QStringLiteral("session"), outcome.session >= 0 ? QJsonValue(outcome.session) : QJsonValue()},
        {QStringLiteral("reason"), outcome.detail}, {QStringLiteral("deviationPct"), outcome.deviationPct},
        {QStringLiteral("normalizedError"), outcome.normalizedError}, {QStringLiteral("ruleBroken"), outcome.ruleBroken},
        {QStringLiteral("review"), review}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}
