#pragma once
#include <QString>
#include <cstdint>

class ProfileFile;

// Settings of ours that live outside "config.ini", in "tovrin.ini" beside it:
//   [Board]    OemMarker=0x5AA5          the word a genuine board holds in register 64
//   [Security] AdminPasswordHash=...     Argon2id hash of the administrator password
namespace LocalSettings {

inline constexpr std::uint16_t DefaultOemMarker = 0x5AA5;

std::uint16_t OemMarker(const ProfileFile &file);
QString AdminPasswordHash(const ProfileFile &file);
void SetAdminPasswordHash(ProfileFile &file, const QString &hash);

} // namespace LocalSettings
