#pragma once
#include <QString>

// The two models the kill trials' helper saves in turn.
namespace SettingsSave {
inline const QString Models[2] = {QStringLiteral("LC-OLD"), QStringLiteral("称重-NEW-MODEL")};
} // namespace SettingsSave
