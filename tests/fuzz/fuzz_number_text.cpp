// The number reader and writer: whatever text is accepted, and whatever finite double, is
// written as text that reads back as the same 15-digit value and writes again unchanged.
//
// Input: [separator choice][text or the bytes of a double].
#include "FuzzFailure.h"
#include "NumberText.h"

#include <cmath>
#include <cstring>

namespace {

[[noreturn]] void fail(const char *what, const QString &text)
{
    FuzzFailure("number text", what, text.toUtf8().constData());
}

// Written, read back, written again.
void roundTrip(double value)
{
    const QString written = NumberText::FormatNumber(value);
    const std::optional<double> read = NumberText::ParseNumber(written);
    if (!read)
        fail("a written number does not read back", written);
    if (NumberText::FormatNumber(*read) != written)
        fail("a number read back is written differently", written);
    // 15 significant digits: half a unit of the last one, relative, once for the writing and once
    // for the reading.
    if (std::fabs(*read - value) > 1e-14 * std::fabs(value))
        fail("a number read back is off by more than its rounding", written);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    NumberText::SetDecimalSeparator(data[0] & 1 ? u',' : u'.');
    const char *rest = reinterpret_cast<const char *>(data + 1);
    const qsizetype length = qsizetype(size - 1);

    for (const QString &text : {QString::fromUtf8(rest, length), QString::fromLatin1(rest, length)}) {
        const std::optional<double> value = NumberText::ParseNumber(text);
        if (!value)
            continue;
        if (!std::isfinite(*value))
            fail("a text reads as a value that is not finite", text);
        roundTrip(*value);
    }
    if (length == sizeof(double)) {
        double value = 0;
        std::memcpy(&value, rest, sizeof value);
        if (std::isfinite(value))
            roundTrip(value);
    }
    return 0;
}
