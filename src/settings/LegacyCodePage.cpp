#include "LegacyCodePage.h"

#include <QUtf8StringView>

#include <utility>

namespace {

// Stateless: a line that ends inside a character reads with a replacement character, not
// without it.
QStringDecoder decoderFor(const QByteArray &name)
{
    constexpr auto flags = QStringConverter::Flag::Stateless;
    return name == "System" ? QStringDecoder(QStringConverter::System, flags) : QStringDecoder(name.constData(), flags);
}

QStringEncoder encoderFor(const QByteArray &name)
{
    return name == "System" ? QStringEncoder(QStringConverter::System) : QStringEncoder(name.constData());
}

} // namespace

LegacyCodePage::LegacyCodePage(const QByteArray &name) { resolve(name); }

LegacyCodePage::LegacyCodePage(std::function<QByteArray()> lookUp) : lookUp(std::move(lookUp)) { }

QByteArray LegacyCodePage::Default()
{
#ifdef Q_OS_WIN
    return QByteArrayLiteral("System"); // the ANSI code page
#else
    return QByteArrayLiteral("GBK"); // the old tool's files were written on Chinese Windows
#endif
}

QString LegacyCodePage::Decode(QByteArrayView raw)
{
    ensure();
    decoder.resetState();
    // Even stateless, the decoder drops a character cut off at the end of its input, so a key
    // name would read without it and its whole line with it. A line end after the text (never
    // part of a character in these code pages) makes it a replacement character everywhere.
    QString text = decoder.decode(raw.toByteArray() + '\n');
    text.chop(1);
    return text;
}

std::optional<QByteArray> LegacyCodePage::Encode(const QString &text)
{
    ensure();
    encoder.resetState();
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError() || Decode(bytes) != text)
        return std::nullopt;
    // A line that is valid UTF-8 reads as UTF-8: bytes of the code page that happen to be
    // valid UTF-8 of other text ("庐" in GBK is "®" in UTF-8; Shift_JIS writes U+001A as
    // 0x7F) would not read back.
    if (QUtf8StringView(bytes).isValidUtf8() && bytes != text.toUtf8())
        return std::nullopt;
    return bytes;
}

void LegacyCodePage::ensure()
{
    if (!resolved)
        resolve(lookUp());
}

void LegacyCodePage::resolve(const QByteArray &name)
{
    const bool known = !name.isEmpty() && decoderFor(name).isValid() && encoderFor(name).isValid();
    const QByteArray chosen = known ? name : Default();
    decoder = decoderFor(chosen);
    encoder = encoderFor(chosen);
    resolved = true;
}
