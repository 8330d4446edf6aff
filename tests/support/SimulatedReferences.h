#pragma once
// The simulator's meter and bridge source as registered references of tovrin.ini, so that a
// station's check lets them in: far from their due date, with the accuracies of a good bench meter
// and bridge calibrator.
#include <QByteArray>

namespace TestSupport {

inline QByteArray SimulatedReferences()
{
    return "[Reference SIM-DMM-0001]\nCertificate=SIM-CAL-DMM\nDue=2099-12-31\nReadingPct=0.0035\nRangePct=0.0005\n"
           "[Reference SIM-BRIDGE-0001]\nCertificate=SIM-CAL-BRIDGE\nDue=2099-12-31\nReadingPct=0.002\n"
           "RangePct=0.0005\nRange=10\n";
}

} // namespace TestSupport
