/*
 * Sends SCPI commands over TCP or serial and gathers one-line replies while the caller waits in a
 * nested event loop. Query reopens the line if a reset asked for it, drops old input, sends, and
 * lets WaitForLine collect bytes in pending until TakeLine can cut a line from them. Because other
 * code can run during that wait, busy turns away a second Write or Query until the first ends. The
 * line must have been opened, by Open or OpenAndIdentify, before a command is sent.
 */
#include "ScpiConnection.h"

#include "InstrumentError.h"
#include "InstrumentSettings.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QScopeGuard>
#include <QSerialPort>
#include <QTcpSocket>
#include <QTimer>

#include <utility>

namespace {
// The longest reply we ask for is an error-queue entry (a code and at most 255 characters) or an
// identity (four short fields); a number is some 16. A line beyond this is no answer: the
// instrument streams something else (a binary block, a dump), and waiting for its end would let
// its rest answer the next query.
constexpr qsizetype MaxReplyBytes = 4096;

// Three significant digits: 1500 gives "1.5 s" and 12345 gives "12.3 s".
QString Seconds(int ms) { return QString::number(ms / 1000.0, 'g', 3) + QStringLiteral(" s"); }

// Sleeps until one of the device's signals or the time-out; true when woken by the device.
bool SleepOn(QIODevice &device, int ms, bool connecting)
{
    // Bytes already buffered raise no new signal, so a caller must read and check the state before
    // it sleeps. It must also check again afterwards, as a wake-up does not say which signal
    // caused it.
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    // The loop is the context object of these connections, so they end with it and no lambda
    // outlives the loop it refers to.
    QObject::connect(&timer, &QTimer::timeout, &loop, [&loop] { loop.exit(0); });
    QObject::connect(&device, &QIODevice::readyRead, &loop, [&loop] { loop.exit(1); });
    QObject::connect(&device, &QIODevice::readChannelFinished, &loop, [&loop] { loop.exit(1); });
    if (auto *socket = qobject_cast<QAbstractSocket *>(&device)) {
        QObject::connect(socket, &QAbstractSocket::errorOccurred, &loop, [&loop] { loop.exit(1); });
        QObject::connect(socket, &QAbstractSocket::disconnected, &loop, [&loop] { loop.exit(1); });
        if (connecting)
            QObject::connect(socket, &QAbstractSocket::connected, &loop, [&loop] { loop.exit(1); });
    }
    if (auto *serial = qobject_cast<QSerialPort *>(&device))
        QObject::connect(serial, &QSerialPort::errorOccurred, &loop, [&loop](QSerialPort::SerialPortError error) {
            // The signal can also carry NoError, which is no reason to wake.
            if (error != QSerialPort::NoError)
                loop.exit(1);
        });
    timer.start(ms);
    return loop.exec() == 1;
}

bool DeviceLost(const QIODevice &device)
{
    // An outer query sees a Close made during its wait through this test.
    if (!device.isOpen())
        return true;
    if (const auto *socket = qobject_cast<const QAbstractSocket *>(&device))
        return socket->state() != QAbstractSocket::ConnectedState;
    // A serial time-out leaves the port usable, so it does not count as a loss.
    if (const auto *serial = qobject_cast<const QSerialPort *>(&device))
        return serial->error() != QSerialPort::NoError && serial->error() != QSerialPort::TimeoutError;
    return false;
}
} // namespace

ScpiConnection::ScpiConnection(QString name, QObject *parent) : QObject(parent), name(std::move(name)) { }

ScpiConnection::ScpiConnection(QString name, QString section, const ScpiSettings &settings, QObject *parent)
    : QObject(parent), name(std::move(name)), section(std::move(section)), addressText(settings.address),
      identify(settings.identify), timeoutMs(settings.timeoutMs), clearCommand(settings.clear)
{
}

// Defined here because the header only forward-declares QIODevice, and unique_ptr needs the
// complete type to delete it.
ScpiConnection::~ScpiConnection() = default;

QString ScpiConnection::OpenAndIdentify()
{
    // The address is parsed on opening, not in the constructor, so a bad one is reported here.
    const auto parsed = InstrumentAddress::Parse(addressText);
    if (!parsed)
        throw InstrumentError(QStringLiteral("The %1's address \"%2\" in tovrin.ini is neither tcp://HOST:PORT nor "
                                             "serial:PORT?baud=N. Correct Address in [%3].")
                                  .arg(name, addressText, section));
    Open(*parsed);
    return Query(identify).trimmed();
}

bool ScpiConnection::IsOpen() const { return device && !DeviceLost(*device); }

QString ScpiConnection::Where() const { return QStringLiteral("The %1 at %2").arg(name, address.Text()); }

void ScpiConnection::Open(const InstrumentAddress &to)
{
    Close();
    // Set before the attempt, because Where() names this address in the errors below.
    address = to;
    if (address.kind == InstrumentAddress::Kind::Serial) {
        // The port is held locally until it has opened, so a failure never puts a half-opened one
        // in device.
        auto serial = std::make_unique<QSerialPort>(address.host);
        serial->setBaudRate(address.baud);
        if (!serial->open(QIODevice::ReadWrite))
            throw InstrumentError(QStringLiteral("%1 cannot be opened: %2. Check the port's name in tovrin.ini and "
                                                 "that no other program uses it.")
                                      .arg(Where(), serial->errorString()));
        device = std::move(serial);
        return;
    }
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(address.host, address.port);
    QElapsedTimer clock;
    clock.start();
    // Any signal can end a sleep early, so the state is tested each time and only the remaining
    // time is slept: with a limit of 2000 ms and 600 ms gone, 1400 ms. UnconnectedState here means
    // the attempt has failed, and ends the wait at once.
    while (socket->state() != QAbstractSocket::ConnectedState && socket->state() != QAbstractSocket::UnconnectedState &&
        clock.elapsed() < timeoutMs)
        SleepOn(*socket, static_cast<int>(timeoutMs - clock.elapsed()), true);
    if (socket->state() != QAbstractSocket::ConnectedState) {
        const QString cause = socket->state() == QAbstractSocket::UnconnectedState
            ? socket->errorString()
            : QStringLiteral("no answer within %1").arg(Seconds(timeoutMs));
        throw InstrumentError(QStringLiteral("%1 cannot be reached: %2. Check that it is switched on and on the "
                                             "network, and its address in tovrin.ini.")
                                  .arg(Where(), cause));
    }
    device = std::move(socket);
}

void ScpiConnection::Close()
{
    // A deliberate close also cancels a reopening that an overlong reply had asked for.
    reopen = false;
    if (device)
        device->close();
    // A query waiting on it (from an outer call) finds it closed and reports the loss.
    if (!busy)
        device.reset();
    pending.clear();
}

void ScpiConnection::ThrowLost(const QString &command) const
{
    throw InstrumentError(QStringLiteral("%1 went away while \"%2\" was sent or answered. Check its cable or "
                                         "network, then try again.")
                              .arg(Where(), command));
}

void ScpiConnection::Send(const QString &command)
{
    if (!IsOpen())
        ThrowLost(command);
    // The write may only be buffered here and go out once an event loop runs; for a query that is
    // the wait for its reply.
    const QByteArray bytes = command.toLatin1() + '\n';
    if (device->write(bytes) != bytes.size())
        ThrowLost(command);
}

void ScpiConnection::Write(const QString &command)
{
    // The command is refused, not queued: the caller must send it again itself.
    if (busy)
        throw InstrumentError(QStringLiteral("%1 is still answering; \"%2\" waits for it.").arg(Where(), command));
    ReopenAfterReset();
    Send(command);
}

bool ScpiConnection::TakeLine(QString &line)
{
    // Only the first line is cut off; anything after it stays in pending until the next query
    // drops it. A line end at index 4096 is still accepted. One at 4097 is refused here, and
    // WaitForLine then reports the reply as overlong.
    const qsizetype end = pending.indexOf('\n');
    if (end < 0 || end > MaxReplyBytes)
        return false;
    QByteArray bytes = pending.left(end);
    pending.remove(0, end + 1);
    // Accepts CR LF as well, so "1.5\r\n" yields "1.5".
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    // Latin-1 makes one character of each byte, so 0x80 to 0x9F become control characters too and
    // are replaced below, as is a tab.
    line = QString::fromLatin1(bytes);
    // A reply goes into messages, the record and the terminal: a control character in it (an
    // escape sequence, a bell) must not act there.
    for (QChar &c : line)
        if (c.category() == QChar::Other_Control)
            c = QChar::ReplacementCharacter;
    return true;
}

ScpiConnection::Wait ScpiConnection::WaitForLine(QString &line)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // Reading comes before the tests for loss and time, so a complete reply that arrived just
        // before a hang-up or the deadline is still returned.
        pending += device->readAll();
        if (TakeLine(line))
            return Wait::Line;
        if (pending.size() > MaxReplyBytes)
            return Wait::Overlong;
        if (DeviceLost(*device))
            return Wait::Lost;
        // The limit covers the whole reply; bytes trickling in do not extend it.
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            return Wait::TimedOut;
        SleepOn(*device, static_cast<int>(left), false);
    }
}

// A reply that arrived after its query gave up must not answer the next one.
void ScpiConnection::DropStaleInput()
{
    // Old bytes can sit in the device's buffer or in pending, so both are emptied. The device must
    // not be null.
    device->readAll();
    pending.clear();
}

// Closes the line so that nothing more of the overlong reply is read; the next command reopens it.
void ScpiConnection::ThrowOverlong(const QString &command)
{
    Close();
    // Must follow Close, which clears this flag.
    reopen = true;
    throw InstrumentError(QStringLiteral("%1 sent more than %2 bytes without a line end in answer to \"%3\": "
                                         "no reply to a query is that long, so the connection was reset. Check "
                                         "that the instrument is set to remote SCPI and that tovrin.ini has the "
                                         "command it understands.")
                              .arg(Where(), QString::number(MaxReplyBytes), command));
}

void ScpiConnection::ReopenAfterReset()
{
    // The flag is lowered before opening, so one overlong reply leads to one attempt, even if Open
    // throws.
    if (std::exchange(reopen, false))
        Open(address);
}

QString ScpiConnection::Query(const QString &command)
{
    if (busy)
        throw InstrumentError(QStringLiteral("%1 is still answering; \"%2\" waits for it.").arg(Where(), command));
    // Set before the reopening, since connecting a socket runs an event loop as well.
    busy = true;
    // Clears busy on every way out, exceptions included; otherwise one failed query would block
    // all later commands.
    const auto release = qScopeGuard([this] { busy = false; });
    ReopenAfterReset();

    // Only a time-out leads to the second attempt, so an instrument that stays silent costs about
    // twice timeoutMs. An empty clear command just repeats the query.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0 && !clearCommand.isEmpty())
            Send(clearCommand);
        // Comes after the clear and right before the query, so a late reply to the first attempt
        // that has arrived by now is not taken for the second's. With no device, Send reports the
        // loss.
        if (device)
            DropStaleInput();
        Send(command);
        QString line;
        switch (WaitForLine(line)) {
        case Wait::Line:
            return line;
        case Wait::Lost:
            // ThrowLost and ThrowOverlong never return, so these cases do not fall through.
            ThrowLost(command);
        case Wait::Overlong:
            ThrowOverlong(command);
        case Wait::TimedOut:
            // Leaves the switch only; the loop goes on to the next attempt or ends in the error
            // below.
            break;
        }
    }
    throw InstrumentError(QStringLiteral("%1 did not answer \"%2\" within %3, even after a clear and a second try. "
                                         "Check that it is switched on, connected and set to remote SCPI, and "
                                         "that tovrin.ini has the command it understands.")
                              .arg(Where(), command, Seconds(timeoutMs)));
}
