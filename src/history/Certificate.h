#pragma once
#include "RecordStore.h"
#include "Verdict.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

// A calibration certificate for one board session: what the board was, what its output was before
// and after adjustment, against which tolerance, what was burned, by whom, where and when.
class Certificate {
public:
    // Reads the session; nullopt with error set when there is none or the store cannot be read.
    static std::optional<Certificate> Load(const RecordStore &store, qint64 sessionId, QString &error);
    // The session's verdict: the one recorded last, or for a session that has none yet the one its
    // steps give. The recorded one was given on the recorded steps, so the two agree.
    static ::Verdict VerdictOf(const RecordStore &store, qint64 sessionId, const QList<RecordStore::Step> &steps);

    // The same number every time one session is printed: ids are unique within one history, and
    // the station's hash tells two histories' certificates apart.
    static QString Number(const QString &station, qint64 sessionId);

    QString Number() const { return Number(session.station, session.id); }
    // The verdict as this certificate states it.
    const ::Verdict &SessionVerdict() const { return verdict; }
    // The verdict's line: PASS, FAIL and why, NOT VERIFIED or UNFINISHED, with the as-left error
    // and the product's tolerance.
    QString Verdict() const;
    // Where the as-left (else the as-found) values came from: typed, or the meter that read them.
    QString Meter() const;
    // The certificate as rich text; the plot is the document resource "plot".
    QString Html() const;
    // Output against load: the desired line, the as-found and the as-left points.
    QImage Plot(int width, int height) const;
    // The certificate as PDF bytes (A4).
    QByteArray Pdf() const;
    // Writes the PDF whole or not at all; false with error set.
    bool WritePdf(const QString &path, QString &error) const;

private:
    RecordStore::Session session;
    QList<RecordStore::Step> steps;
    RecordStore::FoundAndLeft foundAndLeft;
    ::Verdict verdict;
    QString productModel;
    QVariantMap product;
};
