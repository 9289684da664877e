// Feeds arbitrary bytes to the EDID decoders, and as the "edid" list and
// instance name of a monitor to the display builder (with no driver output).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "inventory/displays.h"
#include "inventory/edid.h"

namespace {

class NoDisplays : public fv::DisplayEnumerator {
 public:
  std::optional<fv::displayDeviceInfo> device(const std::u16string&, uint32_t, uint32_t) override {
    return std::nullopt;
  }
  std::optional<fv::displayModeInfo> settings(const std::u16string&, uint32_t) override {
    return std::nullopt;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> b(data, size);
  fv::edidInfo e = fv::parseEDID(b);
  (void)e;
  (void)fv::edidDiagonalInch(b);
  (void)fv::monitorKey(std::string(reinterpret_cast<const char*>(data), size));

  fv::slowRaw raw;
  fv::rawMonitor m;
  m.instance = std::string(reinterpret_cast<const char*>(data), std::min<size_t>(size, 64));
  m.edid.assign(b.begin(), b.end());
  if (size > 0) m.edid.push_back(static_cast<int64_t>(data[0]) * 3 - 256);
  m.cmH = size > 21 ? data[21] : 0;
  m.cmV = size > 22 ? data[22] : 0;
  raw.monitors.push_back(m);
  NoDisplays none;
  (void)fv::buildDisplays(raw, none);
  return 0;
}
