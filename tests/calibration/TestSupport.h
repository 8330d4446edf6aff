#pragma once
#include "Calibrate.h"
#include "CalibrationSession.h"
#include "Initialize.h"
#include "NumberText.h"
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

// The edits as the operator typed them, so the cases read as the screen does. Parsed reads them by
// the number rule where the step runs, as the window does: a text that is no number arrives as nullopt.
struct InitializeTexts {
    QString DesireOutHigh, DesireOutLow, InputZero, InputSpan;
    bool ReverseInput = false;
};

struct CalibrateTexts {
    QString DesireOutHigh, DesireOutLow, MeasuredOutHigh, MeasuredOutLow;
    bool ReverseInput = false;
};

inline InitializeInput Parsed(const InitializeTexts &t)
{
    using NumberText::ParseNumber;
    return {ParseNumber(t.DesireOutHigh), ParseNumber(t.DesireOutLow), ParseNumber(t.InputZero),
        ParseNumber(t.InputSpan), t.ReverseInput};
}

inline CalibrateInput Parsed(const CalibrateTexts &t)
{
    using NumberText::ParseNumber;
    return {ParseNumber(t.DesireOutHigh), ParseNumber(t.DesireOutLow), ParseNumber(t.MeasuredOutHigh),
        ParseNumber(t.MeasuredOutLow), t.ReverseInput};
}
