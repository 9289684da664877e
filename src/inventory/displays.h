// The display builder: one record per monitor of the slow query, joined with
// the display driver's current and listed modes and the monitor's EDID.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "inventory/device_io.h"
#include "inventory/raw.h"
#include "report/types.h"

namespace fv {

// An adapter output's current mode.
struct currentMode {
  int64_t width = 0;
  int64_t height = 0;
  int64_t refreshHz = 0;
};

using resolutionKey = std::pair<int64_t, int64_t>;

struct displayModes {
  currentMode current;
  // Highest refresh rate the driver lists per (width, height).
  std::map<resolutionKey, int64_t> maxHz;
};

std::vector<Display> buildDisplays(const slowRaw& raw);
std::vector<Display> buildDisplays(const slowRaw& raw, DisplayEnumerator& displays);

// Keyed by monitorKey of each attached monitor's interface path.
std::map<std::string, displayModes> currentDisplayModes(DisplayEnumerator& displays);
std::map<resolutionKey, int64_t> maxRefreshByResolution(DisplayEnumerator& displays,
                                                        const std::u16string& adapterName);

// "HARDWARE-ID\INSTANCE" from a WMI instance name or a monitor interface path.
std::string monitorKey(std::string_view s);
// UTF-8 text of the units up to the first zero unit.
std::string utf16ToString(std::u16string_view units);
// "1920x1080".
std::string resolutionText(int64_t width, int64_t height);
// Name of a video output technology code; empty when it has none.
std::string connectionName(int64_t code);

}  // namespace fv
