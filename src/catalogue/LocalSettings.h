#pragma once
#include "ChipMap.h"

#include <QString>
#include <cstdint>

class ProfileFile;

// Settings of ours that live outside "config.ini", in "tovrin.ini" beside it:
//   [Board]    OemMarker=0x5AA5          the word a genuine board holds in register 64
//   [Security] AdminPasswordHash=...     Argon2id hash of the administrator password
namespace LocalSettings {

// A file without the key means a board of ours with the chip's default marker.
inline constexpr std::uint16_t DefaultOemMarker = Chip::DefaultOemMarker;

std::uint16_t OemMarker(const ProfileFile &file);
QString AdminPasswordHash(const ProfileFile &file);
void SetAdminPasswordHash(ProfileFile &file, const QString &hash);

} // namespace LocalSettings
