#include "ProfileFile.h"

#include "AppError.h"
#include "LegacyCodePage.h"
#include "LocalSettings.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <optional>
#include <utility>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// Two writes this close together may leave the same size and modification time (FAT keeps
// two seconds, Linux one timer tick), so a file changed more recently is compared byte for byte.
constexpr qint64 RacyWindowMs = 2000;

// What tells one state of the file from another without reading it.
struct FileStamp {
    bool exists = false;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    quint64 inode = 0;
    quint64 device = 0;

    bool operator==(const FileStamp &) const = default;
};

FileStamp stampOf(const QString &path)
{
    FileStamp stamp;
#ifdef Q_OS_UNIX
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.size = st.st_size;
    stamp.inode = st.st_ino;
    stamp.device = st.st_dev;
#if defined(Q_OS_DARWIN)
    stamp.modifiedNs = st.st_mtimespec.tv_sec * 1000000000LL + st.st_mtimespec.tv_nsec;
    stamp.changedNs = st.st_ctimespec.tv_sec * 1000000000LL + st.st_ctimespec.tv_nsec;
#else
    stamp.modifiedNs = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    stamp.changedNs = st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
#endif
#else
    const QFileInfo info(path);
    if (!info.exists())
        return stamp;
    stamp.exists = true;
    stamp.size = info.size();
    stamp.modifiedNs = info.lastModified().toMSecsSinceEpoch() * 1000000LL;
    stamp.changedNs = info.birthTime().toMSecsSinceEpoch() * 1000000LL;
#endif
    return stamp;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {}; // missing or unreadable: reads as empty
    return file.readAll();
}

} // namespace

struct ProfileCache {
    std::shared_ptr<LegacyCodePage> codePage;
    FileStamp stamp;
    // Wall-clock time just before the cached bytes were last known to be the file's.
    qint64 confirmedAtMs = 0;
    std::shared_ptr<const ProfileDocument> document;
};

ProfileFile::ProfileFile(QString filePath) : path(std::move(filePath)), cache(std::make_unique<ProfileCache>())
{
    const QString settingsPath = LocalSettings::PathIn(QFileInfo(path).path());
    cache->codePage = std::make_shared<LegacyCodePage>([settingsPath] {
        // Read with the default code page: the setting is ASCII, and this must not ask itself.
        return LocalSettings::LegacyCodePageName(ProfileFile(settingsPath, LegacyCodePage::Default()));
    });
}

ProfileFile::ProfileFile(QString filePath, QByteArray legacyCodePage)
    : path(std::move(filePath)), cache(std::make_unique<ProfileCache>())
{
    cache->codePage = std::make_shared<LegacyCodePage>(legacyCodePage);
}

ProfileFile::~ProfileFile() = default;

ProfileFile::ProfileFile(const ProfileFile &other)
    : path(other.path), cache(std::make_unique<ProfileCache>(*other.cache))
{
}

ProfileFile &ProfileFile::operator=(const ProfileFile &other)
{
    if (this != &other) {
        path = other.path;
        cache = std::make_unique<ProfileCache>(*other.cache);
    }
    return *this;
}

ProfileView ProfileFile::Read() const
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const FileStamp stamp = stampOf(path); // before the bytes: a write in between shows next time
    ProfileCache &c = *cache;
    const bool settled = !stamp.exists || stamp.modifiedNs / 1000000 + RacyWindowMs < c.confirmedAtMs;
    if (c.document && stamp == c.stamp && settled)
        return ProfileView(c.document);

    QByteArray bytes = readFile(path);
    if (!c.document || c.document->Data() != bytes)
        c.document = std::make_shared<const ProfileDocument>(std::move(bytes), c.codePage);
    c.stamp = stamp;
    c.confirmedAtMs = now;
    return ProfileView(c.document);
}

QString ProfileFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    return Read().ReadString(section, key, defaultValue);
}

int ProfileFile::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    return Read().ReadInteger(section, key, defaultValue);
}

bool ProfileFile::ReadBool(const QString &section, const QString &key, bool defaultValue) const
{
    return Read().ReadBool(section, key, defaultValue);
}

QStringList ProfileFile::ReadSections() const { return Read().ReadSections(); }

bool ProfileFile::SectionExists(const QString &section) const { return Read().SectionExists(section); }

void ProfileFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    WriteStrings(section, {{key, value}});
}

void ProfileFile::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

void ProfileFile::WriteBool(const QString &section, const QString &key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void ProfileFile::WriteStrings(const QString &section, const Entries &entries)
{
    Read();
    Save(cache->document->WithEntries(section, entries));
}

void ProfileFile::EraseSection(const QString &section)
{
    Read();
    if (const std::optional<QByteArray> bytes = cache->document->WithoutSection(section))
        Save(*bytes);
}

void ProfileFile::Save(const QByteArray &bytes)
{
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    const QString fullPath = QFileInfo(path).absoluteFilePath();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileWriteError(fullPath);
    // The flush is checked here because commit() does not see a failed flush of its buffer (a full
    // disk, a size limit): it would report success and put an empty file in place of the old one.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.cancelWriting();
        file.commit();
        throw FileWriteError(fullPath);
    }
    if (!file.commit())
        throw FileWriteError(fullPath);
    // What we wrote is the file now; a writer that slips in before the stamp is taken is caught
    // by the byte comparison while the stamp is recent.
    ProfileCache &c = *cache;
    c.stamp = stampOf(path);
    c.confirmedAtMs = started;
    c.document = std::make_shared<const ProfileDocument>(bytes, c.codePage);
}
