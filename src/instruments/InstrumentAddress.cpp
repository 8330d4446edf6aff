/*
 * Converts instrument addresses between text and their parts. Parse picks a parser by prefix,
 * ignoring case, and each parser starts from the default port and baud rate and overrides what the
 * text gives. Text writes the port or baud rate out even when it is the default.
 */
#include "InstrumentAddress.h"

#include <QUrlQuery>

namespace {
const QString TcpPrefix = QStringLiteral("tcp://");
const QString SerialPrefix = QStringLiteral("serial:");

std::optional<InstrumentAddress> ParseTcp(const QString &rest)
{
    InstrumentAddress address;
    // "[::1]:5025" keeps its colons inside the brackets.
    const qsizetype bracketEnd = rest.startsWith(QLatin1Char('[')) ? rest.indexOf(QLatin1Char(']')) : -1;
    // For "[::1]:5025" the bracket closes at 4, so the search finds the colon at 5, and mid(1, 3)
    // then leaves "::1" as the host.
    const qsizetype colon = rest.indexOf(QLatin1Char(':'), bracketEnd < 0 ? 0 : bracketEnd);
    address.host = colon < 0 ? rest : rest.left(colon);
    if (bracketEnd > 0)
        address.host = address.host.mid(1, bracketEnd - 1);
    if (colon >= 0) {
        bool ok = false;
        const uint port = rest.mid(colon + 1).toUInt(&ok);
        // A colon with nothing after it fails here too, rather than falling back to the default
        // port.
        if (!ok || port == 0 || port > 65535)
            return std::nullopt;
        address.port = static_cast<quint16>(port);
    }
    if (address.host.isEmpty() || address.host.contains(QLatin1Char('/')))
        return std::nullopt;
    return address;
}

std::optional<InstrumentAddress> ParseSerial(const QString &rest)
{
    InstrumentAddress address;
    address.kind = InstrumentAddress::Kind::Serial;
    const qsizetype question = rest.indexOf(QLatin1Char('?'));
    address.host = question < 0 ? rest : rest.left(question);
    if (address.host.isEmpty())
        return std::nullopt;
    if (question < 0)
        return address;
    const QUrlQuery query(rest.mid(question + 1));
    // A key other than baud refuses the whole address. "COM3?" has no items and keeps 9600, and of
    // repeated baud keys the last one counts.
    for (const auto &[key, value] : query.queryItems()) {
        if (key.compare(QStringLiteral("baud"), Qt::CaseInsensitive) != 0)
            return std::nullopt;
        bool ok = false;
        address.baud = value.toInt(&ok);
        if (!ok || address.baud <= 0)
            return std::nullopt;
    }
    return address;
}
} // namespace

QString InstrumentAddress::Text() const
{
    if (kind == Kind::Serial)
        return QStringLiteral("serial:%1?baud=%2").arg(host).arg(baud);
    // The brackets go back on so that Parse can tell the host's colons from the port's.
    const QString shownHost = host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
    return QStringLiteral("tcp://%1:%2").arg(shownHost).arg(port);
}

std::optional<InstrumentAddress> InstrumentAddress::Parse(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith(TcpPrefix, Qt::CaseInsensitive))
        return ParseTcp(trimmed.mid(TcpPrefix.size()));
    if (trimmed.startsWith(SerialPrefix, Qt::CaseInsensitive))
        return ParseSerial(trimmed.mid(SerialPrefix.size()));
    return std::nullopt;
}
