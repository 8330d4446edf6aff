#include "BridgeSource.h"

#include "ErrorQueue.h"
#include "InstrumentError.h"
#include "ScpiNumber.h"

BridgeSource::BridgeSource(SourceSettings s) : settings(std::move(s)), connection(QStringLiteral("bridge source"))
{
    connection.SetTimeoutMs(settings.timeoutMs);
    connection.SetClearCommand(settings.clear);
}

QString BridgeSource::Connect()
{
    const auto address = InstrumentAddress::Parse(settings.address);
    if (!address)
        throw InstrumentError(QStringLiteral("The bridge source's address \"%1\" in tovrin.ini is neither "
                                             "tcp://HOST:PORT nor serial:PORT?baud=N. Correct Address in [Source].")
                                  .arg(settings.address));
    outputOn = false;
    connection.Open(*address);
    return connection.Query(settings.identify).trimmed();
}

void BridgeSource::Disconnect()
{
    connection.Close();
    outputOn = false;
}

void BridgeSource::Set(double mvPerV)
{
    QString command = settings.set;
    command.replace(QStringLiteral("{value}"), ScpiNumber::Format(mvPerV));
    connection.Write(command);
    const QString remedy = QStringLiteral("Check Set and Output in [Source] of tovrin.ini against the source's manual.");
    CheckErrorQueue(connection, settings.errorQuery, command, remedy);
    if (!outputOn && !settings.output.isEmpty()) {
        connection.Write(settings.output);
        CheckErrorQueue(connection, settings.errorQuery, settings.output, remedy);
    }
    outputOn = true;
}
