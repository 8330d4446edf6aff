#pragma once
#include <QString>

// The administrator password is only ever kept as an Argon2id hash (libsodium's string form,
// which carries its own salt and cost), never in the clear.

// Hashes the UTF-8 bytes of the password exactly as given; throws AppError when libsodium fails.
QString HashAdminPassword(const QString &password);

// Constant-time check of the entered text, byte for byte as UTF-8, without trimming.
// An empty or malformed hash accepts nothing.
bool VerifyAdminPassword(const QString &hash, const QString &entered);
