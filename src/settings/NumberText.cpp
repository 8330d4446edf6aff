#include "NumberText.h"

#include "AppError.h"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <system_error>

namespace NumberText {
namespace {

constexpr int SignificantDigits = 15;
// The largest double, 1.7976931348623157E308, rounded down to 15 digits.
constexpr std::string_view LargestDigits = "179769313486231";

QChar &separator()
{
    static QChar value = u'.';
    return value;
}

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Rounded to 15 significant digits: the digits without trailing zeros and the decimal exponent
// of the first one.
struct Rounded {
    std::string digits;
    int exponent = 0;
};

Rounded roundTo15(double magnitude)
{
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific, SignificantDigits - 1);
    const std::string text(buffer, result.ptr);
    const auto e = text.find('e');
    Rounded rounded;
    for (std::size_t i = 0; i < e; ++i)
        if (text[i] != '.')
            rounded.digits += text[i];
    rounded.exponent = std::stoi(text.substr(e + 1));
    // The doubles closest to the largest one would round to text beyond the range of a double,
    // which no reader takes back: they keep 15 digits rounded down instead.
    if (rounded.exponent == 308 && rounded.digits > LargestDigits)
        rounded.digits = LargestDigits;
    while (rounded.digits.size() > 1 && rounded.digits.back() == '0')
        rounded.digits.pop_back();
    return rounded;
}

QString exponentForm(const Rounded &r, QChar sep)
{
    QString text = QChar(QLatin1Char(r.digits[0]));
    if (r.digits.size() > 1)
        text += sep + QString::fromLatin1(r.digits.substr(1));
    text += u'E';
    if (r.exponent < 0)
        text += u'-';
    text += QString::number(std::abs(r.exponent));
    return text;
}

QString fixedForm(const Rounded &r, QChar sep)
{
    const QString digits = QString::fromLatin1(r.digits);
    if (r.exponent < 0)
        return QStringLiteral("0") + sep + QString(-r.exponent - 1, u'0') + digits;
    const qsizetype integerDigits = r.exponent + 1;
    if (digits.size() <= integerDigits)
        return digits + QString(integerDigits - digits.size(), u'0');
    return digits.left(integerDigits) + sep + digits.mid(integerDigits);
}

// Decimal exponent saturated far beyond any double, so that a very long exponent cannot overflow.
constexpr long long ExponentLimit = 1LL << 40;

long long saturatedAdd(long long a, long long b) { return std::clamp(a + b, -ExponentLimit, ExponentLimit); }

} // namespace

QChar DecimalSeparator() { return separator(); }

void SetDecimalSeparator(QChar value) { separator() = value; }

void LoadDecimalSeparator()
{
    const QString point = QLocale::system().decimalPoint();
    SetDecimalSeparator(point.isEmpty() ? QChar(u'.') : point.front());
}

QString FormatNumber(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (value == 0)
        return QStringLiteral("0"); // also -0
    const Rounded r = roundTo15(std::fabs(value));
    // The limits apply to the rounded value: 0.000099999999999999999 is written "0.0001".
    const bool exponent = r.exponent < -4 || r.exponent >= SignificantDigits;
    const QString text = exponent ? exponentForm(r, separator()) : fixedForm(r, separator());
    return value < 0 ? u'-' + text : text;
}

// Reading rule: spaces, optional sign, digits with at most one separator, optional exponent
// ("E"/"e", optional sign, digits), spaces. Like the classic Windows reader, ".5" and "5." are
// numbers; "", "." and a sign or exponent without digits are not. Only the space character counts
// as a blank. A value beyond the range of a double fails; one too small for it reads as zero.
std::optional<double> ParseNumber(const QString &text)
{
    const QChar sep = separator();
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';

    std::string integerDigits;
    std::string fractionDigits;
    while (i < n && isDigit(text[i]))
        integerDigits += static_cast<char>(text[i++].unicode());
    if (i < n && text[i] == sep) {
        ++i;
        while (i < n && isDigit(text[i]))
            fractionDigits += static_cast<char>(text[i++].unicode());
    }
    if (integerDigits.empty() && fractionDigits.empty())
        return std::nullopt;

    long long exponent = 0;
    if (i < n && (text[i] == u'E' || text[i] == u'e')) {
        ++i;
        bool negativeExponent = false;
        if (i < n && (text[i] == u'+' || text[i] == u'-'))
            negativeExponent = text[i++] == u'-';
        if (i >= n || !isDigit(text[i]))
            return std::nullopt;
        while (i < n && isDigit(text[i]))
            exponent = std::min<long long>(exponent * 10 + text[i++].digitValue(), ExponentLimit);
        if (negativeExponent)
            exponent = -exponent;
    }
    while (i < n && text[i] == u' ')
        ++i;
    if (i != n)
        return std::nullopt;

    // Where the first significant digit stands, to tell overflow from underflow.
    const std::string allDigits = integerDigits + fractionDigits;
    const auto firstNonZero = allDigits.find_first_not_of('0');
    if (firstNonZero == std::string::npos)
        return negative ? -0.0 : 0.0;
    const long long leadExponent =
        saturatedAdd(static_cast<long long>(integerDigits.size()) - 1 - static_cast<long long>(firstNonZero), exponent);
    if (leadExponent > 400)
        return std::nullopt;
    if (leadExponent < -400)
        return negative ? -0.0 : 0.0;

    std::string normal = allDigits.substr(firstNonZero);
    normal += 'e' + std::to_string(leadExponent - static_cast<long long>(normal.size()) + 1);
    double value = 0;
    const auto result = std::from_chars(normal.data(), normal.data() + normal.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        if (leadExponent >= 0)
            return std::nullopt;
        value = 0; // underflow
    } else if (result.ec != std::errc() || std::isinf(value)) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

double StrToFloat(const QString &text)
{
    if (const auto value = ParseNumber(text))
        return *value;
    throw ConversionError(text);
}

} // namespace NumberText
