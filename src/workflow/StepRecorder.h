#pragma once
#include "Product.h"
#include "RecordStore.h"
#include "StepOutcome.h"

#include <QList>
#include <QString>

#include <memory>
#include <utility>

// The workflow's side of the board history: one session per opening of the port, its steps
// appended as they end. A failed write is told once until a write succeeds again.
class StepRecorder {
public:
    explicit StepRecorder(QString settingsFolder);
    ~StepRecorder();

    // The serial number of the board the next session is about; empty when none was given.
    void SetSerialNumber(const QString &serial) { serialNumber = serial; }

    // The port opened: a new session starts (the store is opened first when it is not yet).
    void StartSession(const QString &port);
    // Close or PortLost: the session's last step.
    void EndSession(const QString &kind, const QString &message);
    // The session the next step belongs to; -1 when none could be recorded.
    qint64 Session() const { return session; }

    // A step of kind, at this moment, with the product as it stands.
    static RecordStore::Step NewStep(const QString &kind, const TProduct &product);
    // The same, with the edits' texts as typed and as the step reads them (null when a text is
    // not a number), and the polarity tick.
    static RecordStore::Step NewStep(const QString &kind, const TProduct &product,
        const QList<std::pair<QString, QString>> &edits, bool reverseInput);
    static QString OutcomeName(StepOutcome::Kind kind);
    // Appends step to sessionId; false when it was not recorded (also when there is no session).
    // A store whose connection is known to be gone is opened anew first.
    bool Append(qint64 sessionId, RecordStore::Step &step);
    // The record a burn waits for, in the current session (started now if there is none). A
    // failed write is tried once more on a new connection: a database server that restarted
    // leaves a connection that looks open until its next write fails.
    bool AppendBeforeBurn(RecordStore::Step &step);

    // The last failure's cause and what to do.
    QString Error() const;
    // True once per run of failures: the failure is to be told now.
    bool TakeUntold();

private:
    // A session now, trying the store again if needed; false when none can be recorded.
    bool EnsureSession();
    bool Opened();
    void Failed();

    QString settingsFolder;
    QString serialNumber;
    QString port;
    std::unique_ptr<RecordStore> store;
    qint64 session = -1;
    QString failure;
    bool failing = false;
    bool told = false;
};
