#pragma once
#include "PointMeasurer.h"
#include "RecordStore.h"

// What a read value brings to its record: the source's identity, both serials, U with its parts,
// the worst-case guard and the references as the register stated them.
void AddTrace(RecordStore::Reading &reading, const MeasuredValue &value);

// How much the product's output moves per mV/V of input: carries the source's accuracy to the
// output. 0 when the product has no input span.
double OutputPerMvPerV(double outputLow, double outputHigh, double inputSpan);
