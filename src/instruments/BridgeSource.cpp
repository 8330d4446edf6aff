/*
 * Turns mV/V settings into command texts for the source, and looks at the error queue after each
 * one. The outputOn flag carries state between calls, so the output command goes out once per
 * connection.
 */
#include "BridgeSource.h"

#include "ErrorQueue.h"
#include "ScpiNumber.h"

BridgeSource::BridgeSource(SourceSettings s)
    : settings(std::move(s)),
      connection(QStringLiteral("bridge source"), QLatin1String(LocalSettings::Source::Section), settings)
{
}

QString BridgeSource::Connect()
{
    outputOn = false;
    return connection.OpenAndIdentify();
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
    const QString remedy =
        QStringLiteral("Check Set and Output in [Source] of tovrin.ini against the source's manual.");
    CheckErrorQueue(connection, settings.errorQuery, command, remedy);
    if (!outputOn && !settings.output.isEmpty()) {
        connection.Write(settings.output);
        CheckErrorQueue(connection, settings.errorQuery, settings.output, remedy);
    }
    // Reached when neither check threw, so a refused output command is sent again at the next Set.
    outputOn = true;
}
