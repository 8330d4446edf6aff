#pragma once
#include <QString>
#include <QVariantMap>

// What a check of the check standard records in its Check step: written by the station, read by
// the station's day, the review and the charts, under one set of names.
struct CheckFigures {
    QString serial; // the check standard's
    double noLoad = 0, loaded = 0; // its outputs as read, in the product's unit
    double referenceNoLoad = 0, referenceLoaded = 0; // as known from its calibration
    double referenceU = 0; // of those, k = 2
    double deviationPct = 0; // the worse point's, % of span
    double normalizedError = 0; // |deviation| / the reference's and the reading's U together
    QString ruleBroken; // the run rule of the checks' chart the check broke; empty: none

    // As the step's values are stored; the names are in histories already written.
    QVariantMap ToMap() const;
    static CheckFigures From(const QVariantMap &values);
};
