#pragma once
#include <QDate>
#include <QList>
#include <QString>

#include <array>
#include <optional>

class Workflow;
struct TProduct;

// What the station check looks at before a board is run, in the order its panel shows them.
enum class StationPart { Port, Meter, Source, References, History, Product, Settings };

struct PartStatus {
    StationPart part = StationPart::Port;
    bool ok = false;
    QString text; // what was found; when not ok, the cause and what to do
    bool warning = false; // ok, but someone must act soon (a reference near its due date)
};

// Whether the station can judge a board at all: the port is there, the meter and the source
// answer their identity query without an error, the history takes a write, the product and the
// line's settings are valid. Nothing is written to the history or the board.
namespace StationCheck {

inline constexpr std::array AllParts{StationPart::Port, StationPart::Meter, StationPart::Source,
    StationPart::References, StationPart::History, StationPart::Product, StationPart::Settings};

// "Port", "Meter", ...
QString Name(StationPart part);
// The reason code of a station error the part caused: "StationPort", "StationMeter", ...
QString Code(StationPart part);

PartStatus CheckPort(const QString &port);
// Without an address in tovrin.ini the part is fine: readings are typed, the load moved by hand.
// identity: set to the instrument's answer to *IDN? when it answered.
PartStatus CheckMeter(Workflow &flow, QString *identity = nullptr);
PartStatus CheckSource(Workflow &flow, QString *identity = nullptr);
// The meter and the source that answered with these identities (empty: none configured, or it did
// not answer) against the register of references in tovrin.ini on the day given: refused when
// one is not registered, is registered without what its use needs, or is past its due date;
// a warning from WarnDaysBeforeDue days before. Typed readings have no reference: the line says
// that boards are then judged by simple acceptance.
PartStatus CheckReferences(
    Workflow &flow, const QString &meterIdentity, const QString &sourceIdentity, const QDate &today);
PartStatus CheckHistory(const QString &settingsFolder);
PartStatus CheckProduct(Workflow &flow);
PartStatus CheckSettings(Workflow &flow);
QList<PartStatus> CheckAll(Workflow &flow, const QString &port);
std::optional<PartStatus> FirstProblem(const QList<PartStatus> &parts);

// A history failure's text with its cause named first (read-only, not a history, locked, disk
// full, wrong password, unreachable) and what to do; the text as it stands when none is known.
QString NameHistoryFailure(const QString &failure);

} // namespace StationCheck
