#pragma once
#include "InstrumentAddress.h"
#include "LocalSettings.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class QIODevice;
struct ScpiSettings;

// One instrument's SCPI line: a raw socket or a serial port, commands and replies ending in LF,
// one query outstanding at a time. The caller's thread sleeps in an event loop woken by the
// device or a timer while it waits. Failures throw InstrumentError, never from inside the loop.
class ScpiConnection : public QObject {
    Q_OBJECT
public:
    // name says which instrument in messages ("meter", "bridge source").
    explicit ScpiConnection(QString name, QObject *parent = nullptr);
    // section: the instrument's section of tovrin.ini, named in messages; takes its time-out and clear.
    ScpiConnection(QString name, QString section, const ScpiSettings &settings, QObject *parent = nullptr);
    ~ScpiConnection() override;

    int TimeoutMs() const { return timeoutMs; }

    void Open(const InstrumentAddress &address);
    // Opens the settings' address and returns the answer to their identity query.
    QString OpenAndIdentify();
    void Close();
    bool IsOpen() const;
    const InstrumentAddress &Address() const { return address; }
    const QString &Name() const { return name; }

    // A command without a reply.
    void Write(const QString &command);
    // A command and its one-line reply, without the line end. On a time-out the line is cleared
    // and the query sent once more; a second time-out throws. A reply too long for any answer
    // throws and resets the line: the next command reopens it, so none of it answers that one.
    QString Query(const QString &command);

private:
    enum class Wait { Line, TimedOut, Lost, Overlong };

    void Send(const QString &command);
    Wait WaitForLine(QString &line);
    bool TakeLine(QString &line);
    void DropStaleInput();
    QString Where() const;
    [[noreturn]] void ThrowLost(const QString &command) const;
    [[noreturn]] void ThrowOverlong(const QString &command);
    void ReopenAfterReset();

    QString name;
    QString section;
    QString addressText;
    QString identify;
    InstrumentAddress address;
    std::unique_ptr<QIODevice> device;
    QByteArray pending;
    int timeoutMs = LocalSettings::Instrument::TimeoutMs.defaultValue;
    QString clearCommand = DefaultText(LocalSettings::Instrument::Clear);
    bool busy = false;
    bool reopen = false; // closed on an overlong reply; the next command opens it afresh
};
