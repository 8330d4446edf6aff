#pragma once
#include <QList>
#include <QString>

#include <array>
#include <optional>

class Workflow;
struct TProduct;

// What the station check looks at before a board is run, in the order its panel shows them.
enum class StationPart { Port, Meter, Source, History, Product, Settings };

struct PartStatus {
    StationPart part = StationPart::Port;
    bool ok = false;
    QString text; // what was found; when not ok, the cause and what to do
};

// Whether the station can judge a board at all: the port is there, the meter and the source
// answer their identity query without an error, the history takes a write, the product and the
// line's settings are valid. Nothing is written to the history or the board.
namespace StationCheck {

inline constexpr std::array AllParts{StationPart::Port, StationPart::Meter, StationPart::Source, StationPart::History,
    StationPart::Product, StationPart::Settings};

// "Port", "Meter", ...
QString Name(StationPart part);
// The reason code of a station error the part caused: "StationPort", "StationMeter", ...
QString Code(StationPart part);

PartStatus CheckPort(const QString &port);
// Without an address in tovrin.ini the part is fine: readings are typed, the load moved by hand.
PartStatus CheckMeter(Workflow &flow);
PartStatus CheckSource(Workflow &flow);
PartStatus CheckHistory(const QString &settingsFolder);
PartStatus CheckProduct(Workflow &flow);
PartStatus CheckSettings(Workflow &flow);
QList<PartStatus> CheckAll(Workflow &flow, const QString &port);
std::optional<PartStatus> FirstProblem(const QList<PartStatus> &parts);

// A history failure's text with its cause named first (read-only, not a history, locked, disk
// full, wrong password, unreachable) and what to do; the text as it stands when none is known.
QString NameHistoryFailure(const QString &failure);

} // namespace StationCheck
