#pragma once
#include <QByteArray>
#include <QSaveFile>
#include <QString>

// A file made for other people and programs (a CSV, a certificate): written whole or not at all,
// so the file it replaces stays until the new one is complete; readable by all, writable by its
// owner only (never more than the umask allows); and a refusal names its cause. QSaveFile's own
// texts lose the cause of a failed write: a full disk reads "Unknown error".
class ExportFile {
public:
    explicit ExportFile(const QString &path);

    bool Open();
    bool Write(const QByteArray &bytes);
    // Puts the file in place of the old one once all of it is on the disk.
    bool Commit();
    // Leaves the old file as it was and nothing of the new one.
    void Cancel();

    // Why the last call failed, in plain words, and what to do.
    const QString &Cause() const { return cause; }

    // A system error number in plain words, with what to do.
    static QString CauseOf(int error);

private:
    bool Fail(int error);

    QSaveFile file;
    QString cause;
};
