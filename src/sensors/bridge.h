// The sensor engine: readings for the fast refresh and the stop at exit.
#pragma once

#include "core/context.h"
#include "report/holding.h"

namespace fv {

// One reading of the sensor engine. Without an engine the result is empty.
sensorData readSensors(const Context& ctx);
// Tells the engine process to exit (waiting up to 5 s before killing it).
void bridgeShutdown();

}  // namespace fv
