#include "inventory/displays.h"

#include <cmath>

#include "core/text.h"
#include "core/utf.h"
#include "inventory/edid.h"
#include "inventory/helpers.h"

namespace fv {
namespace {

std::u16string cutAtZero(std::u16string_view units) {
  size_t end = units.find(u'\0');
  return std::u16string(units.substr(0, end == std::u16string_view::npos ? units.size() : end));
}

std::vector<std::string> splitAt(std::string_view s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      parts.emplace_back(s.substr(start));
      return parts;
    }
    parts.emplace_back(s.substr(start, at - start));
    start = at + 1;
  }
}

// The "edid" integers as bytes; nothing when any is outside 0-255 (the EDID
// then counts as absent).
std::optional<std::vector<uint8_t>> edidBytes(const std::vector<int64_t>& values) {
  std::vector<uint8_t> b;
  b.reserve(values.size());
  for (int64_t v : values) {
    if (v < 0 || v > 255) return std::nullopt;
    b.push_back(static_cast<uint8_t>(v));
  }
  return b;
}

}  // namespace

std::string utf16ToString(std::u16string_view units) { return utf16ToUtf8(cutAtZero(units)); }

std::string resolutionText(int64_t width, int64_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

std::string monitorKey(std::string_view s) {
  if (s.empty()) return {};
  std::string u = toUpperAscii(s);
  for (char& c : u) {
    if (c == '\\') c = '#';
  }
  std::string_view v = u;
  if (v.substr(0, 3) == "#?#") v.remove_prefix(3);
  std::vector<std::string> parts = splitAt(v, '#');
  for (size_t i = 0; i + 2 < parts.size(); ++i) {
    if (parts[i] != "DISPLAY") continue;
    std::string instance = parts[i + 2];
    size_t underscore = instance.rfind('_');
    if (underscore != std::string::npos && underscore >= 1) instance.resize(underscore);
    return parts[i + 1] + "\\" + instance;
  }
  return {};
}

std::string connectionName(int64_t code) {
  // Video output technology values of the monitor connection parameters.
  switch (code) {
    case 0:
      return "VGA";
    case 1:
      return "S-Video";
    case 2:
      return "複合視訊";
    case 4:
      return "DVI";
    case 5:
      return "HDMI";
    case 6:             // LVDS
    case 11:            // embedded DisplayPort
    case 13:            // embedded UDI
    case 0x80000000LL:  // internal connection
      return "內建螢幕";
    case 9:
      return "SDI";
    case 10:
      return "DisplayPort";
    default:
      return {};
  }
}

std::map<resolutionKey, int64_t> maxRefreshByResolution(DisplayEnumerator& displays,
                                                        const std::u16string& adapterName) {
  std::map<resolutionKey, int64_t> best;
  for (uint32_t n = 0;; ++n) {
    auto mode = displays.settings(adapterName, n);
    if (!mode) break;
    // Frequencies 0 and 1 mean the hardware's default rate.
    if (mode->width == 0 || mode->frequency <= 1) continue;
    int64_t& hz = best[{mode->width, mode->height}];
    if (mode->frequency > hz) hz = mode->frequency;
  }
  return best;
}

std::map<std::string, displayModes> currentDisplayModes(DisplayEnumerator& displays) {
  std::map<std::string, displayModes> found;
  for (uint32_t i = 0;; ++i) {
    auto adapter = displays.device(u"", i, 0);
    if (!adapter) break;
    if (!(adapter->stateFlags & displayDeviceAttachedToDesktop)) continue;
    std::u16string name = cutAtZero(adapter->deviceName);
    auto cur = displays.settings(name, enumCurrentSettings);
    if (!cur || cur->width == 0) continue;
    displayModes modes;
    modes.current = {cur->width, cur->height, cur->frequency};
    modes.maxHz = maxRefreshByResolution(displays, name);
    for (uint32_t j = 0;; ++j) {
      auto monitor = displays.device(name, j, eddGetDeviceInterfaceName);
      if (!monitor) break;
      std::string key = monitorKey(utf16ToString(monitor->deviceID));
      if (!key.empty()) found[key] = modes;
    }
  }
  return found;
}

std::vector<Display> buildDisplays(const slowRaw& raw, DisplayEnumerator& displays) {
  std::map<std::string, displayModes> modes = currentDisplayModes(displays);
  std::vector<Display> out;
  for (const rawMonitor& m : raw.monitors) {
    Display d;
    d.manufacturer = trimmed(m.manufacturer);
    d.model = trimmed(m.model);
    d.serial = trimmed(m.serial);
    d.connection = connectionName(m.conn);
    if (m.year > 1990) d.manufactureYear = m.year;
    if (m.week >= 1 && m.week <= 53) d.manufactureWeek = m.week;
    edidInfo e;
    if (auto bytes = edidBytes(m.edid)) e = parseEDID(*bytes);
    if (e.BitDepth > 0) d.bitDepth = e.BitDepth;
    if (e.MinRefreshHz > 0) d.minRefreshHz = e.MinRefreshHz;
    if (e.DiagonalInch > 0) {
      d.sizeInch = roundHalfAway(e.DiagonalInch);
    } else if (m.cmH > 0 && m.cmV > 0) {
      double h = static_cast<double>(m.cmH), v = static_cast<double>(m.cmV);
      int64_t inch = roundHalfAway(std::sqrt(h * h + v * v) / 2.54);
      if (inch > 0) d.sizeInch = inch;
    }
    bool nativeKnown = m.nativeW > 0 && m.nativeH > 0;
    if (nativeKnown) d.nativeResolution = resolutionText(m.nativeW, m.nativeH);
    auto match = modes.find(monitorKey(m.instance));
    if (match != modes.end() && !match->first.empty()) {
      const displayModes& dm = match->second;
      d.currentResolution = resolutionText(dm.current.width, dm.current.height);
      if (dm.current.refreshHz > 0) d.currentRefreshHz = dm.current.refreshHz;
      if (nativeKnown) {
        auto hz = dm.maxHz.find({m.nativeW, m.nativeH});
        if (hz != dm.maxHz.end() && hz->second > 0) d.nativeRefreshHz = hz->second;
      }
    }
    if (d.model.empty() && d.currentResolution.empty()) continue;
    out.push_back(std::move(d));
  }
  return out;
}

std::vector<Display> buildDisplays(const slowRaw& raw) {
  return buildDisplays(raw, systemDisplays());
}

}  // namespace fv
