/*
 * Serves a simulated meter and source on two neighbouring local TCP ports, one text command per
 * line. Accept hands each new connection to Serve, which collects bytes into lines, announces each
 * line and passes it to the shared instruments, delayed when it is a meter reading. Scanner sees
 * meter lines first and may switch the board being measured. Both ports work on the same
 * instruments, so a source command can affect what the meter reads.
 */
#include "InstrumentRack.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {
// A line longer than this is no command of any SCPI instrument; it is dropped, not kept growing.
constexpr qsizetype MaxLine = 4096;
} // namespace

InstrumentRack::InstrumentRack(SimulatedBoard &board, InstrumentSetup setup, QObject *parent)
    : QObject(parent), instruments(board, std::move(setup)), meterServer(new QTcpServer(this)),
      sourceServer(new QTcpServer(this))
{
    clock.start();
    connect(meterServer, &QTcpServer::newConnection, this, [this] { Accept(meterServer, Which::Meter); });
    connect(sourceServer, &QTcpServer::newConnection, this, [this] { Accept(sourceServer, Which::Source); });
}

InstrumentRack::~InstrumentRack() = default;

// Fractional milliseconds since the constructor started the clock; the ready times in Serve are on
// this same scale.
double InstrumentRack::NowMs() const { return static_cast<double>(clock.nsecsElapsed()) / 1e6; }

quint16 InstrumentRack::MeterPort() const { return meterServer->serverPort(); }

quint16 InstrumentRack::SourcePort() const { return sourceServer->serverPort(); }

bool InstrumentRack::Listen(quint16 port, QString *error)
{
    // Closes both servers, so a failure on the second port does not leave the first one listening.
    // The error text is taken before closing.
    const auto fail = [&](QTcpServer *server, quint16 which) {
        if (error)
            *error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(which).arg(server->errorString());
        meterServer->close();
        sourceServer->close();
        return false;
    };
    // Port 65535 has no successor: adding 1 would wrap to 0 in a quint16, and listening on 0 means
    // any free port.
    if (port == 0 || port == 65535) {
        if (error)
            *error = QStringLiteral("the instruments need two ports: PORT from 1 to 65534 and PORT+1");
        return false;
    }
    if (!meterServer->listen(QHostAddress::LocalHost, port))
        return fail(meterServer, port);
    if (!sourceServer->listen(QHostAddress::LocalHost, static_cast<quint16>(port + 1)))
        return fail(sourceServer, static_cast<quint16>(port + 1));
    return true;
}

void InstrumentRack::Accept(QTcpServer *server, Which which)
{
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        Serve(socket, which);
    }
}

bool InstrumentRack::Scanner(const QString &line)
{
    static const QRegularExpression close(
        QStringLiteral(R"(^ROUT(?:E)?:CLOS(?:E)?\s+\(@(\d+)\)$)"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = close.match(line.trimmed());
    if (!m.hasMatch())
        return false;
    // A number too long for the type converts to 0 and is refused by the range check below.
    const qsizetype channel = m.captured(1).toLongLong();
    // A channel the scanner has not is the meter's error, as an unknown command is.
    if (channel < 1 || channel > static_cast<qsizetype>(channels.size()))
        return false;
    // Channels count from 1 and the list from 0, so "ROUT:CLOS (@3)" selects channels[2].
    instruments.SelectBoard(*channels[static_cast<std::size_t>(channel - 1)]);
    return true;
}

void InstrumentRack::Serve(QTcpSocket *socket, Which which)
{
    // Buffer and ready time belong to one connection: the handler's captures keep them alive, and
    // another client's pending reading does not delay this one.
    auto buffer = std::make_shared<QByteArray>();
    // Commands are answered in the order they came, each after the one before.
    auto readyAtMs = std::make_shared<double>(0.0);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, which, buffer, readyAtMs] {
        *buffer += socket->readAll();
        qsizetype end;
        while ((end = buffer->indexOf('\n')) >= 0) {
            const QString line = QString::fromLatin1(buffer->left(end));
            buffer->remove(0, end + 1);
            Q_EMIT CommandReceived(
                which == Which::Meter ? QStringLiteral("meter") : QStringLiteral("source"), line.trimmed());
            const bool reading =
                which == Which::Meter && line.trimmed().compare(QLatin1String("READ?"), Qt::CaseInsensitive) == 0;
            // A reading is taken at the end of its integration time, and answered then.
            const double delayMs = reading ? instruments.Setup().readingMs : 0.0;
            // The socket may be deleted while a reading is pending, so the guarded pointer is
            // tested before writing. The command itself is still carried out.
            const auto answer = [this, socket = QPointer<QTcpSocket>(socket), which, line] {
                const double now = NowMs();
                if (which == Which::Meter && Scanner(line)) {
                    Q_EMIT Changed();
                    return;
                }
                const auto reply =
                    which == Which::Meter ? instruments.MeterCommand(line, now) : instruments.SourceCommand(line, now);
                if (reply && socket)
                    socket->write(reply->toLatin1() + '\n');
                Q_EMIT Changed();
            };
            // With a 200 ms reading received at 1000, the ready time is 1200. A command arriving
            // at 1010 then starts from 1200, not 1010, and waits 190 ms.
            const double now = NowMs();
            *readyAtMs = std::max(now, *readyAtMs) + delayMs;
            // At the millisecond tick nearest the reading's end, as the line's bytes go.
            if (*readyAtMs - now >= 0.5)
                QTimer::singleShot(static_cast<int>(std::lround(*readyAtMs - now)), Qt::PreciseTimer, this, answer);
            else
                answer();
        }
        // Complete lines have been taken out by now, so only an unfinished remainder is measured.
        if (buffer->size() > MaxLine)
            buffer->clear();
    });
}
