#pragma once
#include "CalibrationSession.h"
#include "Product.h"
#include "RegisterImage.h"
#include "StepOutcome.h"

#include <QString>
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>

// Readable failures for Qt strings and the step types.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

inline void PrintTo(const RegisterImage &r, std::ostream *os)
{
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "{Zero 0x%04X, Gain 0x%04X, GainConfig 0x%04X, Config3 0x%04X, Ref 0x%04X}",
        r.ZeroDac, r.GainDac, r.GainConfig, r.Config3, r.RefConfig);
    *os << buffer;
}

inline const char *KindName(StepOutcome::Kind kind)
{
    switch (kind) {
    case StepOutcome::Kind::Finished:
        return "Finished";
    case StepOutcome::Kind::InvalidInput:
        return "InvalidInput";
    case StepOutcome::Kind::Refused:
        return "Refused";
    case StepOutcome::Kind::ConnectionFailure:
        return "ConnectionFailure";
    case StepOutcome::Kind::CalculationFailure:
        return "CalculationFailure";
    }
    return "?";
}

inline void PrintTo(StepOutcome::Kind kind, std::ostream *os) { *os << KindName(kind); }

// The product of the worked examples: 5 V excitation, no output scaling, VCLAMP, normal polarity.
inline TProduct ExampleProduct(double excitation = 5, double times = 1, double plus = 0, std::uint8_t doutMode = 0)
{
    TProduct p;
    p.Model = QStringLiteral("LC-TEST");
    p.ExcitedVoltage = excitation;
    p.TimesFactor = times;
    p.PlusFactor = plus;
    p.DoutMode = doutMode;
    return p;
}
