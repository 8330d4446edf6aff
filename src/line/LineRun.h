#pragma once
#include "Workflow.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// What became of one board.
struct LineResult {
    bool pass = false;
    QString reason; // FAIL: what went wrong and what to do
    QString serial;
    QString product;
    qint64 session = -1; // the history's session number; -1 when none was recorded
    std::optional<double> asFoundPct; // largest error of the first measurement, % of span
    std::optional<double> asLeftPct; // of the last one
    double tolerancePct = 0;
    int passes = 0; // Calibrate passes
    int bank = -1; // the bank burned
    bool burned = false; // a programming was sent to the board
    QString source; // "read" or "typed"
};

// The line's sequence for one board on the workflow core: open, validate, initialize, measure
// both points, calibrate and measure again until within tolerance (three passes at most), the
// gate, program with its read-back, close. Every failure ends it with the reason; no board is
// burned unless the gate let it through.
class LineRun : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxPasses = 3;

    // Asks the operator for a reading when no meter is configured; nullopt: cancelled.
    using AskReading = std::function<std::optional<double>(Workflow::Point point, const QString &unit)>;

    LineRun(Workflow &flow, AskReading ask = {}, QObject *parent = nullptr);

    LineResult Run(const QString &serial, const QString &port);

    // Error of a measured pair in % of the desired span: the larger of the two points.
    static double ErrorPct(const TProduct &product, double noLoad, double loaded);

Q_SIGNALS:
    void StepStarted(const QString &name);
    void StepEnded(const QString &name, bool ok, qint64 ms, const QString &text);

private:
    struct Pair {
        double noLoad = 0, loaded = 0;
    };
    // Each returns false with result.reason set when the run must stop.
    bool Step(const QString &name, const std::function<bool(QString &text)> &body);
    bool MeasurePair(Pair &pair);
    bool Reading(Workflow::Point point, double &value, QString &text);
    bool PortGone(QString &text) const;
    LineResult Finish(LineResult &result);

    Workflow &flow;
    AskReading ask;
    LineResult current;
    QString portLost;
    bool recordFailed = false;
    bool typed = false;
};
