#pragma once
#include <limits>
#include "ChipMap.h"
#include "SettingKey.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

class ProfileFile;

// Every key of "tovrin.ini", the settings of ours that live outside "config.ini", beside it:
// where it lives and what it reads as when missing. Every reader of the file goes through here.
namespace LocalSettings {

// A file without the key means a board of ours with the chip's default marker.
inline constexpr std::uint16_t DefaultOemMarker = Chip::DefaultOemMarker;

namespace Board {
// The word a genuine board holds in register 64.
inline constexpr IntegerKey OemMarker{"Board", "OemMarker", DefaultOemMarker};
// Every reply waits for 28 ms of silence on the line, also the 4-byte reply that echoes its request.
inline constexpr SwitchKey RepliesEndAtSilence{"Board", "RepliesEndAtSilence", false};
} // namespace Board

namespace Security {
// Argon2id hash of the administrator password.
inline constexpr TextKey AdminPasswordHash{"Security", "AdminPasswordHash", nullptr};
} // namespace Security

namespace Files {
// The code page of the lines of our files that are not UTF-8.
inline constexpr TextKey LegacyCodePage{"Files", "LegacyCodePage", nullptr};
} // namespace Files

namespace Records {
// The board history: a SQLite file (relative to the settings folder) or a PostgreSQL address.
inline constexpr TextKey Database{"Records", "Database", nullptr};
} // namespace Records

// The line station.
namespace Line {
// A regular expression the whole serial number must match; empty takes any printable serial.
inline constexpr TextKey SerialPattern{"Line", "SerialPattern", nullptr};
// FAILs in a row after which the station locks until the administrator password is given.
inline constexpr IntegerKey LockAfterFailures{"Line", "LockAfterFailures", 5};
// How far a typed reading may lie outside the product's outputs, in % of its span.
inline constexpr NumberKey TypedReadingLimit{"Line", "TypedReadingLimit", 20};
// How many days before a reference's due date the station check starts to warn.
inline constexpr IntegerKey WarnDaysBeforeDue{"Line", "WarnDaysBeforeDue", 30};
// "guarded": a board passes only when its error plus the uncertainty is within tolerance;
// "simple": when its error is. Anything else reads as guarded.
inline constexpr TextKey DecisionRule{"Line", "DecisionRule", "guarded"};
// A board runs only with an operator signed in by name (the window) or named (--operator).
inline constexpr SwitchKey OperatorRequired{"Line", "OperatorRequired", false};
// Hours after which an operator's sign-in ends by itself.
inline constexpr NumberKey ShiftHours{"Line", "ShiftHours", 8};
} // namespace Line

// The check standard: a board kept aside whose outputs at the product's two points are known,
// measured through the station as a board is, to show that the meter and the source still read
// true. No Serial: the station has none.
namespace CheckStandard {
inline constexpr TextKey Serial{"CheckStandard", "Serial", nullptr};
// Its outputs at no load and at full load, in the product's unit, and their expanded
// uncertainty (k = 2) in the same unit.
inline constexpr NumberKey NoLoad{"CheckStandard", "NoLoad", std::numeric_limits<double>::quiet_NaN()};
inline constexpr NumberKey Loaded{"CheckStandard", "Loaded", std::numeric_limits<double>::quiet_NaN()};
inline constexpr NumberKey Uncertainty{"CheckStandard", "Uncertainty", std::numeric_limits<double>::quiet_NaN()};
// A check is due after this many boards (0: never by count) and after this many hours (0: never
// by time), and for the day's first board.
inline constexpr IntegerKey EveryBoards{"CheckStandard", "EveryBoards", 50};
inline constexpr NumberKey EveryHours{"CheckStandard", "EveryHours", 4};
} // namespace CheckStandard

// A fixture: several boards at once, each in a socket of its own with its port and its channel
// of the meter's scanner; the bridge source feeds them all.
namespace Fixture {
inline constexpr const char *Section = "Fixture";
inline constexpr int MaxSockets = 16;
// 1 is the station of one board; 2 to 16 read [Socket1] to [SocketN].
inline constexpr IntegerKey Sockets{Section, "Sockets", 1};
// The meter's channel select; "{channel}" stands for the socket's Channel. Empty: no scanner.
inline constexpr TextKey ChannelCommand{Section, "ChannelCommand", nullptr};
// In each [SocketK] section, placed with In().
inline constexpr TextKey Port{nullptr, "Port", nullptr};
inline constexpr IntegerKey Channel{nullptr, "Channel", 0};
} // namespace Fixture

// Who issues the certificates: printed at their head.
namespace Laboratory {
inline constexpr TextKey Name{"Laboratory", "Name", nullptr};
// Its lines separated by "|".
inline constexpr TextKey Address{"Laboratory", "Address", nullptr};
// An image file, relative to the settings folder; optional.
inline constexpr TextKey Logo{"Laboratory", "Logo", nullptr};
} // namespace Laboratory

// The register of reference instruments: one section per serial, "[Reference MY12345]", with
// these keys (see ReferenceRegister.h).
namespace Reference {
inline constexpr const char *SectionPrefix = "Reference ";
inline constexpr TextKey Certificate{nullptr, "Certificate", nullptr};
inline constexpr TextKey Due{nullptr, "Due", nullptr}; // YYYY-MM-DD
inline constexpr NumberKey ReadingPct{nullptr, "ReadingPct", -1}; // -1: not given
inline constexpr NumberKey RangePct{nullptr, "RangePct", -1};
inline constexpr NumberKey Range{nullptr, "Range", -1};
} // namespace Reference

// What the meter's and the source's sections share: the line and the common commands, placed
// in either section with In(). An empty Address means no such instrument: without a meter the
// operator types the values, without a source the operator moves the load.
namespace Instrument {
inline constexpr TextKey Address{nullptr, "Address", nullptr};
inline constexpr IntegerKey TimeoutMs{nullptr, "TimeoutMs", 3000};
inline constexpr TextKey Identify{nullptr, "Identify", "*IDN?"};
// Sent before the one retry of a query that timed out; empty sends nothing.
inline constexpr TextKey Clear{nullptr, "Clear", "*CLS"};
inline constexpr TextKey ErrorQuery{nullptr, "ErrorQuery", "SYST:ERR?"};
} // namespace Instrument

// Command texts are defaults because bridge sources share no SCPI dialect; "{range}" and "{value}"
// stand for the number the command carries.
namespace Meter {
inline constexpr const char *Section = "Meter";
inline constexpr TextKey ConfigureVoltage{Section, "ConfigureVoltage", "CONF:VOLT:DC {range}"};
inline constexpr TextKey ConfigureCurrent{Section, "ConfigureCurrent", "CONF:CURR:DC {range}"};
inline constexpr TextKey Read{Section, "Read", "READ?"};
inline constexpr NumberKey VoltageRange{Section, "VoltageRange", 10}; // V
inline constexpr NumberKey CurrentRange{Section, "CurrentRange", 0.1}; // A
inline constexpr IntegerKey SettleCount{Section, "SettleCount", 12}; // the fewest readings in a window
// Percent of the range: the tail a settled value may still hold, and twice its standard error.
inline constexpr NumberKey SettleBand{Section, "SettleBand", 0.002};
inline constexpr NumberKey SettleLimit{Section, "SettleLimit", 30}; // s
// The most readings a noisy meter averages before its value states the larger uncertainty.
inline constexpr IntegerKey SettleReadings{Section, "SettleReadings", 500};
// s: the slowest tail (time constant) that readings flat within their noise must rule out.
inline constexpr NumberKey SlowestTail{Section, "SlowestTail", 5};
} // namespace Meter

namespace Source {
inline constexpr const char *Section = "Source";
inline constexpr TextKey Set{Section, "Set", "SOUR:BRID {value}"}; // mV/V
inline constexpr TextKey Output{Section, "Output", "OUTP ON"}; // after the first setting; empty sends nothing
} // namespace Source

// The tovrin.ini of a settings folder.
QString PathIn(const QString &folder);

std::uint16_t OemMarker(const ProfileFile &file);
QString AdminPasswordHash(const ProfileFile &file);
void SetAdminPasswordHash(ProfileFile &file, const QString &hash);
// Empty when the file names none.
QByteArray LegacyCodePageName(const ProfileFile &file);
// Empty when not set.
QString RecordsDatabase(const ProfileFile &file);

} // namespace LocalSettings
