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
    explicit SettingsFolder(const SettingsTexts &texts = {}) : written(dir.isValid() && write(texts)) { }

    // Writes (again) the files whose text is given; true when each was written whole.
    bool write(const SettingsTexts &texts) const
    {
        return writeIfGiven(configPath(), texts.config) && writeIfGiven(cataloguePath(), texts.catalogue) &&
            writeIfGiven(localPath(), texts.local);
    }

    // The folder exists and every file given at the start was written whole.
    bool valid() const { return written; }
    QString path() const { return dir.path(); }
    QString filePath(const QString &name) const { return dir.filePath(name); }
    QString configPath() const { return filePath(QStringLiteral("config.ini")); }
    QString cataloguePath() const { return filePath(QStringLiteral("Products.dbs")); }
    QString localPath() const { return filePath(QStringLiteral("tovrin.ini")); }

private:
    static bool writeIfGiven(const QString &path, const std::optional<QByteArray> &text)
    {
        return !text || WriteBytes(path, *text);
    }

    QTemporaryDir dir;
    bool written;
};

} // namespace TestSupport
