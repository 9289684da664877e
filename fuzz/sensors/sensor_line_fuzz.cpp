// The engine's answer line, decoded and reduced as the fast refresh does.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sensors/bridge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  auto raw = fv::decodeSensors(line);
  if (!raw.ok()) return 0;
  fv::sensorData d = fv::buildSensors(raw->Sensors);
  // A clock, when there is one, is a finite reading of at least 200 MHz (above
  // 200 before rounding).
  if (d.CPUClockMHz && (!std::isfinite(*d.CPUClockMHz) || *d.CPUClockMHz < 200)) std::abort();
  return 0;
}
