#pragma once
#include "CheckReview.h"
#include "RecordStore.h"
#include "Verdict.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>

// A calibration certificate for one board session: who issues it, what the board was, by which
// procedure and with which references it was measured, its output before and after adjustment,
// against which tolerance and rule, what was burned, who did it and who approves it. A session
// that burned nothing or did not pass gets a test report instead: no calibration is certified.
class Certificate {
public:
    // Who issues the certificates: [Laboratory] of tovrin.ini.
    struct Laboratory {
        QString name;
        QStringList address;
        QString logoFile; // absolute; empty: none
        // The folder's tovrin.ini; a relative logo file is taken from that folder.
        static Laboratory In(const QString &settingsFolder);
    };

    // The station's last check of its check standard before the board, when it has one: whether
    // the meter and the source still read true then.
    std::optional<CheckReview::Check> lastCheck;

    // Reads the session; nullopt with error set when there is none or the store cannot be read.
    static std::optional<Certificate> Load(
        const RecordStore &store, qint64 sessionId, QString &error, const Laboratory &laboratory = {});
    // The session's verdict: the one recorded last, or for a session that has none yet the one its
    // steps give. The recorded one was given on the recorded steps, so the two agree.
    static ::Verdict VerdictOf(const RecordStore &store, qint64 sessionId, const QList<RecordStore::Step> &steps);

    // The same number every time one session of one history is printed: ids are unique within a
    // history, and the history's own id tells two histories' numbers apart.
    static QString Number(const QString &historyId, qint64 sessionId);

    QString Number() const { return Number(historyId, session.id); }
    // Passed, and a bank burned and read back: only then is it a calibration certificate.
    bool Certifies() const;
    // "Calibration certificate", or "Test report — not a calibration certificate".
    QString Title() const;
    // The verdict as this certificate states it.
    const ::Verdict &SessionVerdict() const { return verdict; }
    // The verdict's line: PASS, FAIL and why, NOT VERIFIED or UNFINISHED, with the as-left error
    // and the product's tolerance.
    QString Verdict() const;
    // Where the as-left (else the as-found) values came from: typed, or the meter that read them.
    QString Meter() const;
    // What the reader should know that the certificate itself does not say (a logo file that could
    // not be read).
    QStringList Notes() const { return notes; }
    // The certificate as rich text; the plot is the document resource "plot", the logo "logo".
    QString Html() const;
    // The error against load: as found and as left, the tolerance band, round ticks.
    QImage Plot(int width, int height) const;
    // The certificate as PDF bytes (A4), "page x of y" at the foot of every page.
    QByteArray Pdf() const;
    // Writes the PDF whole or not at all; false with error set.
    bool WritePdf(const QString &path, QString &error) const;

private:
    // The references the certified pair (as left, else as found) was measured with, as the register
    // stated them then.
    QList<RecordStore::Reference> References() const;
    // What was burned: the Program step and its outcome, when any word of it was sent.
    const RecordStore::Step *Burn(const RecordStore::Step **programmed) const;

    RecordStore::Session session;
    QList<RecordStore::Step> steps;
    RecordStore::FoundAndLeft foundAndLeft;
    ::Verdict verdict;
    QString productModel;
    QVariantMap product;
    QString historyId;
    QDateTime issued; // UTC
    Laboratory laboratory;
    QImage logo;
    QStringList notes;
};
