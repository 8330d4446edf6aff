#pragma once
#include "Product.h"
#include "RecordSpool.h"
#include "RecordStore.h"
#include "StepOutcome.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

// The workflow's side of the board history: one session per opening of the port, its steps
// appended as they end. A failed write is told once until a write succeeds again.
class QLockFile;
class SpoolForwarder;

// With a line's history on PostgreSQL, the steps go to the station's spool (RecordSpool.h) and a
// forwarder takes each session on to the server once it is let go: the station never waits on the
// server. One program per settings folder holds the spool; another one on the same folder writes
// to the server itself.
class StepRecorder {
public:
    explicit StepRecorder(QString settingsFolder);
    ~StepRecorder();

    // The serial number of the board the next session is about; empty when none was given.
    void SetSerialNumber(const QString &serial) { serialNumber = serial; }
    void SetPersonAndOrder(const QString &name, const QString &orderRef)
    {
        person = name;
        order = orderRef;
    }

    // The port opened: a new session starts (the store is opened first when it is not yet).
    void StartSession(const QString &port);
    // Close or PortLost: the session's last step, with the session's verdict.
    void EndSession(StepKind kind, const QString &message, FailReason reason = FailReason::None);
    // The session the next step belongs to; -1 when none could be recorded.
    qint64 Session() const { return session; }

    // A step of kind, at this moment, with the product as it stands.
    static RecordStore::Step NewStep(StepKind kind, const TProduct &product);
    // The same, with the edits' texts as typed (none when nothing was typed), the numbers the step
    // reads (null when a text was not a number), and the polarity tick.
    using Numbers = QList<std::pair<QString, std::optional<double>>>;
    static RecordStore::Step NewStep(StepKind kind, const TProduct &product,
        const QList<std::pair<QString, QString>> &typed, const Numbers &numbers, bool reverseInput);
    static QString OutcomeName(StepOutcome::Kind kind);
    // Appends step to sessionId; false when it was not recorded (also when there is no session).
    // A store whose connection is known to be gone is opened anew first. A step of the current
    // session is kept for its verdict even when it could not be recorded.
    bool Append(qint64 sessionId, RecordStore::Step &step);
    // A step that was refused because it could not be recorded: kept for the verdict only.
    void KeepUnrecorded(const RecordStore::Step &step) { steps.append(step); }
    // The current session's steps as recorded or tried to be (the last session's once it ended).
    const QList<RecordStore::Step> &SessionSteps() const { return steps; }
    // The verdict the history will hold with step appended: given on the steps it holds, so that
    // whoever reads the history back finds the same.
    Verdict VerdictWith(const RecordStore::Step &step) const;
    // The session is in the history and no write has failed since it started.
    bool Healthy() const { return session >= 0 && !sessionWriteFailed; }
    // Sessions of serial in which a burn was sent: the line's history asked within a short bound,
    // with what the spool has not forwarded yet; when it does not answer, the spool alone.
    RecordSpool::Burns BurnCount(const QString &serial);
    // Told the number of sessions waiting in the spool whenever it changes.
    void SetWaitingListener(std::function<void(int)> listener) { waitingListener = std::move(listener); }
    // Sessions let go and not yet in the line's history; 0 without a spool.
    int Waiting() const;
    // The session's number in the line's history (see Workflow::LineHistorySession).
    qint64 LineHistorySession(qint64 recorded, int limitMs);
    // The record a burn waits for, in the current session (started now if there is none). A
    // failed write is tried once more on a new connection: a database server that restarted
    // leaves a connection that looks open until its next write fails.
    bool AppendBeforeBurn(RecordStore::Step &step);

    // Records the entries of the audit trail, signed by this station and user; false with the
    // cause in AuditError() when the history refused them.
    bool RecordAudit(QList<RecordStore::AuditEntry> entries);
    QString AuditError() const { return auditError; }

    // The last failure's cause and what to do.
    QString Error() const;
    // True once per run of failures: the failure is to be told now.
    bool TakeUntold();

private:
    // A session now, trying the store again if needed; false when none can be recorded.
    bool EnsureSession();
    bool Opened();
    // Once per run, when the history is first open: the settings as found, before the changes
    // since, against the trail.
    void AuditSettingsFound(const QList<RecordStore::AuditEntry> &since = {});
    void Failed();
    bool Write(qint64 sessionId, RecordStore::Step &step);
    bool StillTheSameHistory();
    // Takes the spool for this program and starts its forwarder; false when another holds it.
    bool HoldSpool(const QString &databaseValue);
    // Tells the forwarder which sessions may still be written: the current one, and the one a burn
    // is still to be recorded in.
    void LetGo();
    int LineBurnCount(const QString &serial);

    QString settingsFolder;
    QString serialNumber;
    QString person, order;
    QString port;
    std::unique_ptr<RecordStore> store; // the spool while this program holds one
    std::function<void(int)> waitingListener;
    std::unique_ptr<QLockFile> spoolLock;
    std::unique_ptr<SpoolForwarder> forwarder;
    std::unique_ptr<RecordStore> lineReader; // the line's history for the window's questions
    bool spooled = false; // the store is the spool
    bool burning = false; // a burn's intent is recorded and its outcome not yet
    qint64 session = -1;
    qint64 ended = -1; // the session that ended last, until the next starts
    QList<RecordStore::Step> steps;
    QList<RecordStore::Step> recorded; // those of steps the history holds
    QString failure;
    bool failing = false;
    bool sessionWriteFailed = false;
    std::optional<FileIdentity> sessionHistory; // the file the session was started in
    bool told = false;
    bool settingsAudited = false;
    QString auditError;
    bool auditUntold = false;
};
