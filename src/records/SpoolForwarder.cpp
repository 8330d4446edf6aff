#include "SpoolForwarder.h"

#include "RecordSpool.h"
#include "RecordStore.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSqlQuery>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

class SpoolForwarder::Worker : public QObject {
    Q_OBJECT
public:
    Worker(SpoolForwarder &owner, const QString &folder, const QString &value)
        : owner(owner), folder(folder), value(value), retry(this)
    {
        retry.setSingleShot(true);
        connect(&retry, &QTimer::timeout, this, &Worker::Try);
    }

    void Try();
    // The station ends: what can be forwarded within the bound is, then the thread ends.
    void Finish()
    {
        lastPass = QDeadlineTimer(LastPassMs);
        Try();
        retry.stop();
        line.reset();
        spool.reset();
        thread()->quit();
    }

Q_SIGNALS:
    void Forwarded(qint64 session, qint64 historyId);
    void WaitingChanged(int count);
    void TryEnded();

private:
    bool OpenSpool();
    bool OpenLine();
    void Failed();
    void Tell(int count);

    SpoolForwarder &owner;
    const QString folder;
    const QString value;
    std::unique_ptr<RecordStore> spool;
    std::unique_ptr<RecordStore> line;
    QTimer retry;
    int pauseMs = FirstPauseMs;
    int told = 0; // the count of waiting sessions last told
    std::optional<QDeadlineTimer> lastPass;
};

bool SpoolForwarder::Worker::OpenSpool()
{
    if (spool && spool->IsOpen())
        return true;
    spool = std::make_unique<RecordStore>();
    QString error;
    if (spool->Open(folder, RecordSpool::PathIn(folder)) && RecordSpool::Prepare(*spool, error))
        return true;
    spool.reset();
    return false;
}

bool SpoolForwarder::Worker::OpenLine()
{
    // A connection that looks open may have lost its server since, or find its tables locked:
    // asked once, it tells.
    const auto answers = [this] {
        return QSqlQuery(line->Database()).exec(QStringLiteral("SELECT id FROM sessions LIMIT 1"));
    };
    if (line && line->IsOpen() && answers())
        return true;
    line = std::make_unique<RecordStore>();
    // Short bounds: a stalled server holds up only this thread, and the next try comes soon.
    line->LimitWaits({3, 5000, 3000});
    if (line->Open(folder, value) && answers())
        return true;
    line.reset();
    return false;
}

void SpoolForwarder::Worker::Failed()
{
    owner.answering = false;
    line.reset();
    if (!lastPass) {
        retry.start(pauseMs);
        pauseMs = std::min(2 * pauseMs, LongestPauseMs);
    }
}

void SpoolForwarder::Worker::Tell(int count)
{
    if (std::exchange(told, count) != count)
        Q_EMIT WaitingChanged(count);
}

void SpoolForwarder::Worker::Try()
{
    if (!OpenSpool()) {
        Failed();
        Q_EMIT TryEnded();
        return;
    }
    QList<qint64> letGo = RecordSpool::Waiting(*spool);
    // Read after the list: a session in it was held before it was written.
    const qint64 from = owner.held;
    letGo.erase(
        std::remove_if(letGo.begin(), letGo.end(), [from](qint64 id) { return from >= 0 && id >= from; }), letGo.end());
    const auto end = [&] {
        Tell(letGo.size());
        Q_EMIT TryEnded();
    };
    const QList<RecordStore::AuditEntry> changes = RecordSpool::AuditWaiting(*spool);
    // With nothing to forward the server is asked only whether it answers, and not at the end.
    if (letGo.isEmpty() && changes.isEmpty() && (owner.answering || lastPass))
        return end();
    if (!OpenLine()) {
        Failed();
        return end();
    }
    // Audit rows need no holding: each is written whole at once.
    for (const RecordStore::AuditEntry &change : changes) {
        if (lastPass && lastPass->hasExpired())
            return end();
        const qint64 historyId = line->ForwardAudit(RecordSpool::OriginOf(*spool, change.id), change);
        QString error;
        if (historyId < 0 || !RecordSpool::MarkAuditForwarded(*spool, change.id, historyId, error)) {
            Failed();
            return end();
        }
    }
    while (!letGo.isEmpty() && !(lastPass && lastPass->hasExpired())) {
        const qint64 session = letGo.first();
        const std::optional<RecordStore::Session> head = spool->FindSession(session);
        const qint64 historyId =
            head ? line->Forward(RecordSpool::OriginOf(*spool, session), *head, spool->Steps(session)) : -1;
        QString error;
        // Not noted here, it is forwarded again next time and found there: nothing is doubled.
        if (historyId < 0 || !RecordSpool::MarkForwarded(*spool, session, historyId, error)) {
            Failed();
            return end();
        }
        letGo.removeFirst();
        Q_EMIT Forwarded(session, historyId);
    }
    owner.answering = true;
    pauseMs = FirstPauseMs;
    retry.stop();
    end();
}

SpoolForwarder::SpoolForwarder(const QString &settingsFolder, const QString &historyValue, QObject *parent)
    : QObject(parent), worker(new Worker(*this, settingsFolder, historyValue))
{
    worker->moveToThread(&thread);
    connect(worker, &Worker::Forwarded, this,
        [this](qint64 session, qint64 historyId) { arrived.insert(session, historyId); });
    connect(worker, &Worker::WaitingChanged, this, [this](int count) {
        waiting = count;
        Q_EMIT WaitingChanged(count);
    });
    connect(worker, &Worker::TryEnded, this, &SpoolForwarder::TryEnded);
    thread.setObjectName(QStringLiteral("spool forwarder"));
    thread.start();
    // Sessions an earlier run of the station left behind go first.
    QMetaObject::invokeMethod(worker, &Worker::Try, Qt::QueuedConnection);
}

SpoolForwarder::~SpoolForwarder()
{
    held = -1;
    QMetaObject::invokeMethod(worker, &Worker::Finish, Qt::QueuedConnection);
    thread.wait();
    delete worker;
}

void SpoolForwarder::Hold(qint64 session)
{
    if (held.exchange(session) != session)
        QMetaObject::invokeMethod(worker, &Worker::Try, Qt::QueuedConnection);
}

void SpoolForwarder::Wake() { QMetaObject::invokeMethod(worker, &Worker::Try, Qt::QueuedConnection); }

void SpoolForwarder::NotAnswering()
{
    if (answering.exchange(false))
        QMetaObject::invokeMethod(worker, &Worker::Try, Qt::QueuedConnection);
}

qint64 SpoolForwarder::WaitForwarded(qint64 session, int limitMs)
{
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    // A try that ended without it either failed (told by Answering) or began before it was let go.
    connect(this, &SpoolForwarder::TryEnded, &loop, [&] {
        if (arrived.contains(session) || !answering)
            loop.quit();
    });
    if (!arrived.contains(session)) {
        limit.start(limitMs);
        loop.exec();
    }
    return arrived.value(session, -1);
}

#include "SpoolForwarder.moc"
