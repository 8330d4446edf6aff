/*
 * Screens, hashes and checks the administrator password. DecodeAdminPassword turns raw bytes into
 * text or a refusal without hashing; HashAdminPassword makes the string that VerifyAdminPassword
 * later takes. Both of these encode through ClearBytes, so equal text gives equal bytes and the
 * encoded copy is zeroed on every exit, exceptions included.
 */
#include "AdminPassword.h"

#include "AppError.h"

#include <QByteArray>
#include <sodium.h>

namespace {

// Interactive cost: about a tenth of a second per check on a workshop PC, yet costly to guess.
constexpr unsigned long long HashOpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
// Both limits are recorded in each hash string, so changing them affects new hashes while existing
// ones still verify.
constexpr std::size_t HashMemLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;

void EnsureSodium()
{
    // Repeated calls are fine: sodium_init returns 1 when already initialised, and only a negative
    // result is a failure.
    if (sodium_init() < 0)
        throw AppError(QStringLiteral("The password library could not be initialised."));
}

// Wipes the clear text copy when it goes out of scope.
class ClearBytes {
public:
    explicit ClearBytes(const QString &text) : bytes(text.toUtf8()) { }
    ~ClearBytes() { sodium_memzero(bytes.data(), static_cast<std::size_t>(bytes.size())); }
    // QByteArray shares its buffer between copies, so with a second owner data() would detach and
    // the destructor would wipe a fresh buffer instead of the original.
    ClearBytes(const ClearBytes &) = delete;
    ClearBytes &operator=(const ClearBytes &) = delete;

    const char *data() const { return bytes.constData(); }
    unsigned long long size() const { return static_cast<unsigned long long>(bytes.size()); }

private:
    QByteArray bytes;
};

bool HoldsControlCharacter(const QString &text)
{
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

} // namespace

AdminPasswordInput DecodeAdminPassword(const QByteArray &utf8)
{
    AdminPasswordInput input;
    input.text = QString::fromUtf8(utf8);
    // Bytes that are not UTF-8 decode to replacement characters and so do not encode back.
    QByteArray back = input.text.toUtf8();
    // For example, a lone byte FF decodes to U+FFFD, which encodes as EF BF BD and differs.
    const bool isUtf8 = back == utf8;
    sodium_memzero(back.data(), static_cast<std::size_t>(back.size()));
    if (input.text.isEmpty())
        input.refusal = QStringLiteral("The password must not be empty");
    else if (!isUtf8)
        input.refusal = QStringLiteral("The password is not UTF-8 text, so the password dialog could never match it");
    else if (HoldsControlCharacter(input.text))
        input.refusal = QStringLiteral("The password holds a control character (such as a tab), which the password "
                                       "field cannot take");
    else if (input.text.size() > MaxAdminPasswordLength)
        input.refusal = QStringLiteral("The password is longer than %1 characters, the most the password field takes")
                            .arg(MaxAdminPasswordLength);
    // A refused input carries no text. The fill comes first because clear only releases the
    // buffer.
    if (!input.refusal.isEmpty()) {
        input.text.fill(QChar(u'\0'));
        input.text.clear();
    }
    return input;
}

QString HashAdminPassword(const QString &password)
{
    EnsureSodium();
    const ClearBytes clear(password);
    char out[crypto_pwhash_STRBYTES];
    // The salt is random, so hashing one password twice gives different strings; compare through
    // VerifyAdminPassword, not by equality.
    if (crypto_pwhash_str(out, clear.data(), clear.size(), HashOpsLimit, HashMemLimit) != 0)
        throw AppError(QStringLiteral("Not enough memory to hash the password."));
    return QString::fromLatin1(out);
}

bool VerifyAdminPassword(const QString &hash, const QString &entered)
{
    const QByteArray stored = hash.toLatin1();
    // crypto_pwhash_STRBYTES counts the terminating zero, so a valid string is always shorter.
    if (stored.isEmpty() || stored.size() >= crypto_pwhash_STRBYTES)
        return false;
    EnsureSodium();
    const ClearBytes clear(entered);
    return crypto_pwhash_str_verify(stored.constData(), clear.data(), clear.size()) == 0;
}
