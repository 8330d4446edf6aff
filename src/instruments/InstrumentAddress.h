#pragma once
#include <QString>
#include <optional>

// Where an instrument is: "tcp://HOST[:PORT]" (raw SCPI socket) or "serial:PORT[?baud=N]".
struct InstrumentAddress {
    enum class Kind { Tcp, Serial };
    static constexpr quint16 DefaultTcpPort = 5025;
    static constexpr qint32 DefaultBaud = 9600;

    Kind kind = Kind::Tcp;
    QString host; // or the serial port's name
    quint16 port = DefaultTcpPort;
    qint32 baud = DefaultBaud;

    QString Text() const;
    // nullopt for text of neither form.
    static std::optional<InstrumentAddress> Parse(const QString &text);
};
