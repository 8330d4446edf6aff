// The INI document and its rewrite on any bytes: read it, change one key, read it again.
// The key reads back as written, every other key and section reads as before, and the bytes of
// every line the write did not concern stay as they were.
//
// Input: [code page][section choice][key choice][value length][value bytes][file bytes].
#include "FuzzFailure.h"
#include "LegacyCodePage.h"
#include "ProfileDocument.h"
#include "ProfileView.h"

#include <memory>

namespace {

const char *const CodePages[] = {"GBK", "windows-1252", "Shift_JIS", "Big5"};
const QString Keys[] = {QStringLiteral("Name"), QStringLiteral("OutputHigh"), QStringLiteral("model"),
    QStringLiteral("LegacyCodePage"), QStringLiteral("名称")};

[[noreturn]] void fail(const char *what) { FuzzFailure("profile file", what); }

bool isBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f' || c == u'\r'; }

// What a reader documented as the Windows profile functions returns for a value written as is.
QString readsAs(QString value)
{
    value.replace(u'\r', u' ');
    value.replace(u'\n', u' ');
    qsizetype begin = 0;
    qsizetype end = value.size();
    while (begin < end && isBlank(value[begin]))
        ++begin;
    while (end > begin && isBlank(value[end - 1]))
        --end;
    value = value.mid(begin, end - begin);
    if (value.size() >= 2 && value.front() == value.back() && (value.front() == u'"' || value.front() == u'\''))
        value = value.mid(1, value.size() - 2);
    return value;
}

// The bytes of the old file that the new one does not keep in place lie within one line.
bool changesAtMostOneLine(const QByteArray &before, const QByteArray &after)
{
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype prefix = 0;
    while (prefix < shorter && before[prefix] == after[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    return !QByteArrayView(before).sliced(prefix, before.size() - prefix - suffix).contains('\n');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 4)
        return 0;
    const auto codePage = std::make_shared<LegacyCodePage>(QByteArray(CodePages[data[0] % std::size(CodePages)]));
    const std::size_t valueLength = std::min<std::size_t>(data[3] % 64, size - 4);
    const QString value = QString::fromUtf8(reinterpret_cast<const char *>(data + 4), qsizetype(valueLength));
    const QByteArray before(reinterpret_cast<const char *>(data + 4 + valueLength), qsizetype(size - 4 - valueLength));
    const auto document = std::make_shared<const ProfileDocument>(before, codePage);
    const ProfileView beforeView(document);

    const QStringList sections = beforeView.ReadSections();
    const QString section = data[1] % (sections.size() + 1) < sections.size()
        ? sections[data[1] % (sections.size() + 1)]
        : QStringLiteral("Fuzz Section");
    const QString key = Keys[data[2] % std::size(Keys)];

    // Every other key as read before the write.
    QStringList targets = sections;
    if (!targets.contains(section, Qt::CaseInsensitive))
        targets.append(section);
    QList<QString> old;
    for (const QString &s : targets)
        for (const QString &k : Keys)
            old.append(beforeView.ReadString(s, k, QStringLiteral("<none>")));

    const QByteArray after = document->WithEntries(section, {{key, value}});
    if (!changesAtMostOneLine(before, after))
        fail("bytes outside the changed line moved or changed");
    const ProfileView view(std::make_shared<const ProfileDocument>(after, codePage));
    if (view.ReadString(section, key, QStringLiteral("<none>")) != readsAs(value))
        fail("the written key does not read back as written");
    qsizetype i = 0;
    for (const QString &s : targets)
        for (const QString &k : Keys) {
            const bool written =
                s.compare(section, Qt::CaseInsensitive) == 0 && k.compare(key, Qt::CaseInsensitive) == 0;
            if (!written && view.ReadString(s, k, QStringLiteral("<none>")) != old[i])
                fail("a key the write did not concern reads differently");
            ++i;
        }
    if (view.ReadSections().mid(0, sections.size()) != sections)
        fail("the sections before the write are not all there, in order");
    return 0;
}
