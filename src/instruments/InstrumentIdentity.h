#pragma once
#include <QString>

// An instrument's answer to *IDN?: "maker,model,serial,firmware" as IEEE 488.2 has it. The serial
// is what the reference register and the reverse trace know an instrument by.
struct InstrumentIdentity {
    QString maker, model, serial, firmware;
    QString text; // the answer as it came

    // Fields are trimmed; an answer with fewer than four fields leaves the rest empty, so an
    // instrument that does not tell its serial is found out by the register, not here.
    static InstrumentIdentity Parse(const QString &answer);
    bool HasSerial() const { return !serial.isEmpty(); }
};
