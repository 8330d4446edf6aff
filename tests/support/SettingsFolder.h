#pragma once
// A throw-away settings folder as the programs find it: config.ini, Products.dbs and tovrin.ini,
// each written byte for byte from the text given; a file whose text is not given is not made.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace TestSupport {

struct SettingsTexts {
    std::optional<QByteArray> config = std::nullopt; // config.ini
    std::optional<QByteArray> catalogue = std::nullopt; // Products.dbs
    std::optional<QByteArray> local = std::nullopt; // tovrin.ini
};

inline bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class SettingsFolder {
public:
    explicit SettingsFolder(const SettingsTexts &texts = {}) : written(dir.isValid() && Write(texts)) { }

    // Writes (again) the files whose text is given; true when each was written whole.
    bool Write(const SettingsTexts &texts) const
    {
        return WriteIfGiven(ConfigPath(), texts.config) && WriteIfGiven(CataloguePath(), texts.catalogue) &&
            WriteIfGiven(LocalPath(), texts.local);
    }

    // The folder exists and every file given at the start was written whole.
    bool Valid() const { return written; }
    QString Path() const { return dir.path(); }
    QString FilePath(const QString &name) const { return dir.filePath(name); }
    QString ConfigPath() const { return FilePath(QStringLiteral("config.ini")); }
    QString CataloguePath() const { return FilePath(QStringLiteral("Products.dbs")); }
    QString LocalPath() const { return FilePath(QStringLiteral("tovrin.ini")); }

private:
    static bool WriteIfGiven(const QString &path, const std::optional<QByteArray> &text)
    {
        return !text || WriteBytes(path, *text);
    }

    QTemporaryDir dir;
    bool written;
};

} // namespace TestSupport
