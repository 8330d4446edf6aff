#pragma once
#include <QByteArray>
#include <QString>

// The administrator password is only ever kept as an Argon2id hash (libsodium's string form,
// which carries its own salt and cost), never in the clear.

// The longest password the dialog's field takes and tovrin-admin stores, in the units QLineEdit
// counts (UTF-16), so that every stored password can be typed.
inline constexpr int MaxAdminPasswordLength = 1024;

// A password given to tovrin-admin as bytes: its text, or why the dialog could never match it.
struct AdminPasswordInput {
    QString text;
    QString refusal; // empty when the text can be stored
};

// Refuses bytes that are not UTF-8, control characters (the field cannot take them) and texts
// longer than MaxAdminPasswordLength.
AdminPasswordInput DecodeAdminPassword(const QByteArray &utf8);

// Hashes the UTF-8 bytes of the password exactly as given; throws AppError when libsodium fails.
QString HashAdminPassword(const QString &password);

// Constant-time check of the entered text, byte for byte as UTF-8, without trimming.
// An empty or malformed hash accepts nothing.
bool VerifyAdminPassword(const QString &hash, const QString &entered);
