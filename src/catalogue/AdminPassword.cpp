#include "AdminPassword.h"

#include "AppError.h"

#include <QByteArray>
#include <sodium.h>

namespace {

// Interactive cost: about a tenth of a second per check on a workshop PC, yet costly to guess.
constexpr unsigned long long HashOpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr std::size_t HashMemLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;

void EnsureSodium()
{
    if (sodium_init() < 0)
        throw AppError(QStringLiteral("The password library could not be initialised."));
}

// Wipes the clear text copy when it goes out of scope.
class ClearBytes {
public:
    explicit ClearBytes(const QString &text) : bytes(text.toUtf8()) { }
    ~ClearBytes() { sodium_memzero(bytes.data(), static_cast<std::size_t>(bytes.size())); }
    ClearBytes(const ClearBytes &) = delete;
    ClearBytes &operator=(const ClearBytes &) = delete;

    const char *data() const { return bytes.constData(); }
    unsigned long long size() const { return static_cast<unsigned long long>(bytes.size()); }

private:
    QByteArray bytes;
};

} // namespace

QString HashAdminPassword(const QString &password)
{
    EnsureSodium();
    const ClearBytes clear(password);
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, clear.data(), clear.size(), HashOpsLimit, HashMemLimit) != 0)
        throw AppError(QStringLiteral("Not enough memory to hash the password."));
    return QString::fromLatin1(out);
}

bool VerifyAdminPassword(const QString &hash, const QString &entered)
{
    const QByteArray stored = hash.toLatin1();
    if (stored.isEmpty() || stored.size() >= crypto_pwhash_STRBYTES)
        return false;
    EnsureSodium();
    const ClearBytes clear(entered);
    return crypto_pwhash_str_verify(stored.constData(), clear.data(), clear.size()) == 0;
}
