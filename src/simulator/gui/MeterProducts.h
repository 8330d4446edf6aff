#pragma once
// The products the simulator's meter can follow, read from Tovrin's catalogue.
#include "SimulatorWindow.h"

#include <QString>
#include <vector>

struct MeterCatalogue {
    std::vector<MeterProduct> products;
    QString savedModel; // the model Tovrin last chose, when it is in the catalogue
};

// Reads "Products.dbs" and the saved model of "config.ini" in the given folder; missing files give
// an empty catalogue. Never throws.
MeterCatalogue LoadMeterCatalogue(const QString &folder);
