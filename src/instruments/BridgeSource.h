#pragma once
#include "InstrumentSettings.h"
#include "ScpiConnection.h"

#include <QString>

// The precision mV/V source that stands in for the load cell. Failures throw InstrumentError.
class BridgeSource {
public:
    explicit BridgeSource(SourceSettings settings);

    // Opens the line and returns the source's identity.
    QString Connect();
    void Disconnect();
    bool Connected() const { return connection.IsOpen(); }

    // Sets the sensor input in mV/V and checks the error queue; the output is switched on with
    // the first setting of a connection.
    void Set(double mvPerV);

    ScpiConnection &Connection() { return connection; }

private:
    SourceSettings settings;
    ScpiConnection connection;
    bool outputOn = false;
};
