#include "inventory/cpu_socket.h"

#include <array>
#include <map>
#include <regex>
#include <set>

#include "core/text.h"

namespace fv {
namespace {

struct Tables {
  std::set<std::string, std::less<>> intelDesktopSuffix{"",  "K", "F", "KF", "KS",
                                                        "T", "S", "P", "C"};
  std::set<std::string, std::less<>> ryzenDesktopSuffix{"",  "X",  "XT", "X3D", "F",
                                                        "G", "GE", "GT", "E",   "T"};
  std::map<std::string, std::string, std::less<>> intelHEDTSockets{
      {"3820", "LGA2011"},    {"3930K", "LGA2011"},   {"3960X", "LGA2011"},
      {"3970X", "LGA2011"},   {"4820K", "LGA2011"},   {"4930K", "LGA2011"},
      {"4960X", "LGA2011"},   {"5820K", "LGA2011-3"}, {"5930K", "LGA2011-3"},
      {"5960X", "LGA2011-3"}, {"6800K", "LGA2011-3"}, {"6850K", "LGA2011-3"},
      {"6900K", "LGA2011-3"}, {"6950X", "LGA2011-3"}, {"7640X", "LGA2066"},
      {"7740X", "LGA2066"},   {"7800X", "LGA2066"},   {"7820X", "LGA2066"},
      {"7900X", "LGA2066"},   {"7920X", "LGA2066"},   {"7940X", "LGA2066"},
      {"7960X", "LGA2066"},   {"7980XE", "LGA2066"},  {"9800X", "LGA2066"},
      {"9820X", "LGA2066"},   {"9900X", "LGA2066"},   {"9920X", "LGA2066"},
      {"9940X", "LGA2066"},   {"9960X", "LGA2066"},   {"9980XE", "LGA2066"},
      {"9990XE", "LGA2066"},  {"10900X", "LGA2066"},  {"10920X", "LGA2066"},
      {"10940X", "LGA2066"},  {"10980XE", "LGA2066"}};
  // Codes 15..80 in order.
  std::array<const char*, 66> smbiosProcessorUpgrade{
      "Socket 478", "Socket 754", "Socket 940", "Socket 939", "mPGA604",   "LGA771",  "LGA775",
      "Socket S1",  "AM2",        "Socket F",   "LGA1366",    "G34",       "AM3",     "C32",
      "LGA1156",    "LGA1567",    "PGA988A",    "BGA1288",    "rPGA988B",  "BGA1023", "BGA1224",
      "LGA1155",    "LGA1356",    "LGA2011",    "FS1",        "FS2",       "FM1",     "FM2",
      "LGA2011-3",  "LGA1356-3",  "LGA1150",    "BGA1168",    "BGA1234",   "BGA1364", "AM4",
      "LGA1151",    "BGA1356",    "BGA1440",    "BGA1515",    "LGA3647-1", "SP3",     "TR4",
      "LGA2066",    "BGA1392",    "BGA1510",    "BGA1528",    "LGA4189",   "LGA1200", "LGA4677",
      "LGA1700",    "BGA1744",    "BGA1781",    "BGA1211",    "BGA2422",   "LGA1211", "LGA2422",
      "LGA5773",    "BGA5773",    "AM5",        "SP5",        "SP6",       "BGA883",  "BGA1190",
      "BGA4129",    "LGA4710",    "LGA7529"};
  std::regex intelCoreRe{R"(\bi[3579]-(\d{4,5})([A-Z][A-Z0-9]*)?\b)"};
  std::regex intelUltraRe{R"(\bUltra [3579] (\d{3})([A-Z]*)\b)"};
  std::regex threadripperRe{R"(\bThreadripper (?:PRO )?(\d{4})([A-Z]*)\b)"};
  std::regex ryzenRe{R"(\bRyzen [3579] (?:PRO )?(\d{4})([A-Z][A-Z0-9]*)?\b)"};
  std::regex socketNameRe{
      R"(^(?:socket\s*)?((?:LGA|BGA|PGA)\s?\d{3,4}(?:-\d)?|AM[2-5]\+?|FM[12]\+?|TR4|sTRX4|sWRX8|sTR5|SP[3-6]|F[PT]\d)$)",
      std::regex::ECMAScript | std::regex::icase};
};

// Built once at start, read-only afterwards.
const Tables& tables() {
  static const Tables t;
  return t;
}
[[maybe_unused]] const Tables& builtAtStart = tables();

int digit(char c) { return c - '0'; }

}  // namespace

std::string cpuSocket(std::string_view name, std::string_view designation, int64_t upgradeMethod) {
  if (std::string s = socketFromModel(name); !s.empty()) return s;
  if (std::string s = socketFromUpgradeCode(upgradeMethod); !s.empty()) return s;
  return socketFromDesignation(designation);
}

std::string socketFromUpgradeCode(int64_t code) {
  if (code < 15 || code > 80) return {};
  return tables().smbiosProcessorUpgrade[static_cast<size_t>(code - 15)];
}

std::string socketFromModel(std::string_view name) {
  const Tables& t = tables();
  std::string s(name);
  std::smatch m;
  if (std::regex_search(s, m, t.intelCoreRe)) return intelCoreSocket(m.str(1), m.str(2));
  if (std::regex_search(s, m, t.intelUltraRe)) {
    std::string number = m.str(1);
    if (number[0] == '2' && t.intelDesktopSuffix.count(m.str(2))) return "LGA1851";
    return {};
  }
  if (std::regex_search(s, m, t.threadripperRe)) return threadripperSocket(m.str(1), m.str(2));
  if (std::regex_search(s, m, t.ryzenRe)) return ryzenSocket(m.str(1), m.str(2));
  return {};
}

std::string intelCoreSocket(std::string_view number, std::string_view suffix) {
  const Tables& t = tables();
  std::string key = std::string(number) + std::string(suffix);
  if (auto it = t.intelHEDTSockets.find(key); it != t.intelHEDTSockets.end()) return it->second;
  if (!t.intelDesktopSuffix.count(suffix)) return {};
  int gen = -1;
  if (number.size() == 4)
    gen = digit(number[0]);
  else if (number.size() == 5)
    gen = digit(number[0]) * 10 + digit(number[1]);
  if (gen >= 2 && gen <= 3) return "LGA1155";
  if (gen >= 4 && gen <= 5) return "LGA1150";
  if (gen >= 6 && gen <= 9) return "LGA1151";
  if (gen >= 10 && gen <= 11) return "LGA1200";
  if (gen >= 12 && gen <= 14) return "LGA1700";
  return {};
}

std::string threadripperSocket(std::string_view number, std::string_view suffix) {
  if (number.empty()) return {};
  switch (number[0]) {
    case '1':
    case '2':
      return "TR4";
    case '3':
      if (suffix == "X") return "sTRX4";
      if (suffix == "WX") return "sWRX8";
      return {};
    case '5':
      return suffix == "WX" ? "sWRX8" : "";
    case '7':
    case '9':
      return "sTR5";
    default:
      return {};
  }
}

std::string ryzenSocket(std::string_view number, std::string_view suffix) {
  if (number.empty() || !tables().ryzenDesktopSuffix.count(suffix)) return {};
  int first = digit(number[0]);
  if (first >= 1 && first <= 5) return "AM4";
  if (first >= 7 && first <= 9) return "AM5";
  return {};
}

std::string socketFromDesignation(std::string_view designation) {
  std::string s(trimUnicodeSpace(designation));
  std::smatch m;
  if (!std::regex_match(s, m, tables().socketNameRe)) return {};
  std::string out;
  for (char c : m.str(1))
    if (!isSpaceAscii(c)) out.push_back(c);
  return out;
}

}  // namespace fv
