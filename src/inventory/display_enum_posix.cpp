// Display enumeration in the Linux build: recorded answers replayed from
// displays.json in the folder named by FV_DEVICE_REPLAY:
//
//   {"adapters": [{"name": "\\\\.\\DISPLAY1", "flags": 1,
//                  "current": {"width": 2560, "height": 1440, "hz": 60},
//                  "modes": [[2560,1440,60],[2560,1440,144]],
//                  "monitors": ["\\\\?\\DISPLAY#GSM5B7F#...#{e6f07b5f-...}"]}]}
//
// "current" null makes the current-mode query fail; "modes" and "monitors" are
// in enumeration order. A missing, unreadable or malformed file means no adapters.
#include <filesystem>
#include <nlohmann/json.hpp>

#include "core/fs.h"
#include "core/utf.h"
#include "inventory/device_io.h"

namespace fv {
namespace {

using json = nlohmann::json;

struct replayAdapter {
  std::u16string name;
  uint32_t flags = 0;
  std::optional<displayModeInfo> current;
  std::vector<displayModeInfo> modes;
  std::vector<std::u16string> monitors;
};

bool readUint32(const json& v, uint32_t& out) {
  if (!v.is_number_unsigned() || v.get<uint64_t>() > 0xFFFFFFFFu) return false;
  out = static_cast<uint32_t>(v.get<uint64_t>());
  return true;
}

// The adapters of displays.json; nothing when the file is missing or not of
// the recorded shape.
std::optional<std::vector<replayAdapter>> loadAdapters() {
  std::string root = getEnv("FV_DEVICE_REPLAY");
  if (root.empty()) return std::nullopt;
  auto text = readFile((std::filesystem::path(root) / "displays.json").string());
  if (!text) return std::nullopt;
  json doc = json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return std::nullopt;
  auto list = doc.find("adapters");
  if (list == doc.end() || !list->is_array()) return std::nullopt;
  std::vector<replayAdapter> out;
  for (const json& a : *list) {
    if (!a.is_object()) return std::nullopt;
    replayAdapter r;
    auto name = a.find("name");
    auto flags = a.find("flags");
    if (name == a.end() || !name->is_string()) return std::nullopt;
    r.name = utf8ToUtf16(name->get_ref<const std::string&>());
    if (flags == a.end() || !readUint32(*flags, r.flags)) return std::nullopt;
    if (auto cur = a.find("current"); cur != a.end() && !cur->is_null()) {
      displayModeInfo m;
      if (!cur->is_object() || !cur->contains("width") || !cur->contains("height") ||
          !cur->contains("hz") || !readUint32(cur->at("width"), m.width) ||
          !readUint32(cur->at("height"), m.height) || !readUint32(cur->at("hz"), m.frequency)) {
        return std::nullopt;
      }
      r.current = m;
    }
    if (auto modes = a.find("modes"); modes != a.end()) {
      if (!modes->is_array()) return std::nullopt;
      for (const json& m : *modes) {
        displayModeInfo mode;
        if (!m.is_array() || m.size() != 3 || !readUint32(m[0], mode.width) ||
            !readUint32(m[1], mode.height) || !readUint32(m[2], mode.frequency)) {
          return std::nullopt;
        }
        r.modes.push_back(mode);
      }
    }
    if (auto monitors = a.find("monitors"); monitors != a.end()) {
      if (!monitors->is_array()) return std::nullopt;
      for (const json& m : *monitors) {
        if (!m.is_string()) return std::nullopt;
        r.monitors.push_back(utf8ToUtf16(m.get_ref<const std::string&>()));
      }
    }
    out.push_back(std::move(r));
  }
  return out;
}

const replayAdapter* findAdapter(const std::vector<replayAdapter>& list,
                                 const std::u16string& name) {
  for (const replayAdapter& a : list) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

class ReplayDisplays : public DisplayEnumerator {
 public:
  std::optional<displayDeviceInfo> device(const std::u16string& parent, uint32_t index,
                                          uint32_t) override {
    auto list = loadAdapters();
    if (!list) return std::nullopt;
    if (parent.empty()) {
      if (index >= list->size()) return std::nullopt;
      const replayAdapter& a = (*list)[index];
      return displayDeviceInfo{a.name, a.flags, {}};
    }
    const replayAdapter* a = findAdapter(*list, parent);
    if (!a || index >= a->monitors.size()) return std::nullopt;
    return displayDeviceInfo{parent + u"\\Monitor" + utf8ToUtf16(std::to_string(index)),
                             displayDeviceAttachedToDesktop, a->monitors[index]};
  }

  std::optional<displayModeInfo> settings(const std::u16string& deviceName,
                                          uint32_t modeNumber) override {
    auto list = loadAdapters();
    if (!list) return std::nullopt;
    const replayAdapter* a = findAdapter(*list, deviceName);
    if (!a) return std::nullopt;
    if (modeNumber == enumCurrentSettings) return a->current;
    if (modeNumber >= a->modes.size()) return std::nullopt;
    return a->modes[modeNumber];
  }
};

}  // namespace

DisplayEnumerator& systemDisplays() {
  static ReplayDisplays d;
  return d;
}

}  // namespace fv
