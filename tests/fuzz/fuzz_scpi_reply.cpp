// The instruments' reply reader: whatever line an instrument sends, a reading is accepted only
// when the line is one number in C notation; it is that number, or an overload, never infinite
// or NaN; and the operator's locale changes nothing.
//
// Input: [locale choice][reply bytes].
#include "FuzzFailure.h"
#include "ScpiNumber.h"

#include <QLocale>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace {

[[noreturn]] void fail(const char *what, const QString &text)
{
    FuzzFailure("scpi reply", what, text.toUtf8().toPercentEncoding(" +-.,eE").constData());
}

// The C library's own reader, outside Qt: the whole text must be one number.
std::optional<double> ReadInC(const QString &text)
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const QByteArray bytes = text.trimmed().toLatin1();
    if (bytes.isEmpty() || text.trimmed() != QString::fromLatin1(bytes) || bytes.contains('\0'))
        return std::nullopt;
    char *end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, c);
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    return value;
}

const QList<QLocale> Locales = {QLocale::c(), QLocale(QLocale::German, QLocale::Germany),
    QLocale(QLocale::French, QLocale::Switzerland), QLocale(QLocale::Arabic, QLocale::Egypt),
    QLocale(QLocale::Hindi, QLocale::India), QLocale(QLocale::English, QLocale::UnitedStates)};

void Check(const QString &text, const QLocale &locale)
{
    QLocale::setDefault(QLocale::c());
    const std::optional<ScpiNumber> inC = ScpiNumber::Parse(text);
    QLocale::setDefault(locale);
    const std::optional<ScpiNumber> number = ScpiNumber::Parse(text);
    QLocale::setDefault(QLocale::c());

    if (inC.has_value() != number.has_value() ||
        (number && (number->overload != inC->overload || std::memcmp(&number->value, &inC->value, sizeof(double)))))
        fail("the operator's locale changes what a reply reads as", text);
    if (!number)
        return;
    const std::optional<double> reference = ReadInC(text);
    if (!reference)
        fail("a reply that is not one number is taken as a reading", text);
    if (number->overload) {
        if (!(std::fabs(*reference) >= ScpiNumber::OverloadMagnitude * (1 - 1e-9)))
            fail("a reading below the overload marker is taken as an overload", text);
        return;
    }
    if (!std::isfinite(number->value) || std::fabs(number->value) >= ScpiNumber::OverloadMagnitude)
        fail("a reading is neither finite nor an overload", text);
    if (number->value != *reference)
        fail("a reading differs from the number sent", text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const QLocale &locale = Locales[data[0] % Locales.size()];
    const char *reply = reinterpret_cast<const char *>(data + 1);
    const qsizetype length = qsizetype(size - 1);
    // The connection hands the meter each line as Latin-1; UTF-8 reaches further into QChar.
    Check(QString::fromLatin1(reply, length), locale);
    Check(QString::fromUtf8(reply, length), locale);
    return 0;
}
