#include "sensors/bridge.h"

namespace fv {

// This build ships no sensor engine: there are no readings and nothing to stop.
sensorData readSensors(const Context&) { return {}; }
void bridgeShutdown() {}

}  // namespace fv
