#pragma once
#include "Workflow.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// What became of one board: the session's verdict, and the run's own account of it.
struct LineResult {
    bool pass = false; // the verdict is Passed
    Verdict verdict;
    QString reason; // FAIL: what went wrong and what to do
    QString serial;
    QString product;
    qint64 session = -1; // the history's session number; -1 when none was recorded
    int passes = 0; // Calibrate passes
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
    using AskReading = Workflow::AskReading;

    LineRun(Workflow &flow, AskReading ask = {}, QObject *parent = nullptr);

    LineResult Run(const QString &serial, const QString &port);

Q_SIGNALS:
    void StepStarted(const QString &name);
    void StepEnded(const QString &name, bool ok, qint64 ms, const QString &text);

private:
    struct Pair {
        double noLoad = 0, loaded = 0;
        double errorPct = 0; // the larger of the two points' errors, % of span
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
};
