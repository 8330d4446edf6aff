#pragma once
// Whether the words of a burn reached the simulated board paced: each needs its burn time before
// the next one arrives, which the programming's pauses give it. Judged against how late this host
// itself ran meanwhile, so that a loaded machine is not taken for a pacing fault.
#include "ChipMap.h"
#include "Protocol.h"
#include "SimulatedBoard.h"
#include "SimulatorLog.h"
#include "WakeUpProbe.h"

#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace TestSupport {

struct Pacing {
    bool bunched = false; // writes to the permanent memory arrived closer than a word takes to burn
    bool judged = true; // false: the host ran too late to tell a pacing fault from its own delay
    QString text;
};

// Paced OTP frames arrive bunched only when the simulator, stamping frames as it reads them, was
// held off long enough to swallow the pauses between them: a stall as long as the pause time lost.
// A stall the simulator saw itself widens the frame's time by its "late" span, and two frames
// count as bunched only if they were surely closer than the burn time; the probe is for the rest
// (the host delivering the bytes late, say).
// A broken pacing loses every pause (some 60 ms); a loaded host rarely stalls a process that long.
// The probe samples a sleeping thread of ours, not the simulator, so the host counts as too loaded
// to judge once that thread woke up late by half the stall the bunching asks for.
inline Pacing JudgePacing(const QList<Frame> &frames, WakeUpProbe &probe)
{
    constexpr double ProbeShareOfStall = 0.5;
    const double lateMs = probe.WorstLateMs();

    QList<Frame> otp;
    std::copy_if(frames.cbegin(), frames.cend(), std::back_inserter(otp),
        [](const Frame &f) { return f.write && f.reg >= Chip::RegFirstOtp; });
    double stallMs = 0; // the longest stall the lost pauses ask for
    double run = 0;
    QString first;
    for (qsizetype i = 1; i < otp.size(); ++i) {
        const double gap = otp[i].timeMs - (otp[i - 1].timeMs - otp[i - 1].lateMs); // at the most
        if (gap >= SimulatedBoard::OtpBurnMs) {
            run = 0;
            continue;
        }
        run += Protocol::OtpPauseMs - gap;
        stallMs = std::max(stallMs, run);
        if (first.isEmpty())
            first =
                QStringLiteral("%1 ms between the writes to %2 and %3").arg(gap).arg(otp[i - 1].reg).arg(otp[i].reg);
    }
    if (stallMs == 0)
        return {};

    double load[1] = {0};
    const QString loadText = getloadavg(load, 1) == 1 ? QString::number(load[0] / QThread::idealThreadCount(), 'f', 2)
                                                      : QStringLiteral("unknown");
    const QString host =
        QStringLiteral("a 1 ms sleep woke up to %1 ms late during the burn, 1-minute load average %2 per core")
            .arg(lateMs, 0, 'f', 2)
            .arg(loadText);
    const QString bunching =
        QStringLiteral("%1, a stall of %2 ms would explain it; %3").arg(first).arg(stallMs, 0, 'f', 1).arg(Show(otp));
    if (lateMs >= ProbeShareOfStall * stallMs)
        return {true, false, QStringLiteral("host too loaded to judge the pacing (%1): %2").arg(host, bunching)};
    return {true, true,
        QStringLiteral("OTP writes arrived bunched, beyond what this host's delays explain (%1): %2")
            .arg(host, bunching)};
}

} // namespace TestSupport
