#include "inventory/gpu_identify.h"

#include <array>
#include <unordered_map>

#include "core/text.h"

namespace fv {
namespace {

using VendorTable = std::unordered_map<std::string, std::string>;

// PCI vendor ID of the graphics chip -> chip maker.
const VendorTable& gpuChipVendors() {
  static const VendorTable table = {
      {"1002", "AMD"},
      {"8086", "Intel"},
      {"10de", "NVIDIA"},
  };
  return table;
}

// PCI subsystem vendor ID -> maker of the graphics card (board partner or
// PC maker). Some brands have used more than one ID.
const VendorTable& gpuBoardVendors() {
  static const VendorTable table = {
      {"1002", "AMD"},        {"10de", "NVIDIA"},        {"8086", "Intel"},
      {"1043", "ASUS"},       {"1458", "Gigabyte"},      {"1462", "MSI"},
      {"1849", "ASRock"},     {"19da", "Zotac"},         {"1da2", "Sapphire"},
      {"148c", "PowerColor"}, {"1682", "XFX"},           {"1eae", "XFX"},
      {"1569", "Palit"},      {"10b0", "Gainward"},      {"3842", "EVGA"},
      {"196e", "PNY"},        {"1771", "Inno3D"},        {"1b4c", "GALAX"},
      {"7377", "Colorful"},   {"6688", "Maxsun"},        {"1ed3", "Yeston"},
      {"1dd5", "Manli"},      {"1565", "Biostar"},       {"172f", "Sparkle"},
      {"1787", "HIS"},        {"17af", "HIS"},           {"107d", "Leadtek"},
      {"1048", "ELSA"},       {"1092", "Diamond"},       {"1545", "VisionTek"},
      {"196d", "Club 3D"},    {"1acc", "Point of View"}, {"102b", "Matrox"},
      {"1025", "Acer"},       {"1028", "Dell"},          {"103c", "HP"},
      {"17aa", "Lenovo"},     {"1734", "Fujitsu"},       {"144d", "Samsung"},
      {"1179", "Toshiba"},    {"104d", "Sony"},          {"1854", "LG"},
      {"1558", "Clevo"},      {"1170", "Inventec"},      {"1b0a", "Pegatron"},
      {"105b", "Foxconn"},    {"f111", "Framework"},
  };
  return table;
}

std::string lookup(const VendorTable& table, const std::string& id) {
  if (id.empty()) return "";
  auto it = table.find(id);
  return it == table.end() ? "" : it->second;
}

bool isHexLower(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

size_t gpuBoardVendorCount() { return gpuBoardVendors().size(); }
size_t gpuChipVendorCount() { return gpuChipVendors().size(); }

std::string gpuModel(std::string_view name) {
  static const std::array<std::string_view, 6> prefixes = {
      "NVIDIA ", "AMD ", "ATI ", "Intel(R) ", "Intel ", "Advanced Micro Devices, Inc. ",
  };
  std::string collapsed = collapseSpaces(name);
  std::string_view s = collapsed;
  for (auto p : prefixes) {
    if (p.size() < s.size() && equalsFoldAscii(s.substr(0, p.size()), p)) {
      return std::string(trimSpace(s.substr(p.size())));
    }
  }
  return collapsed;
}

std::string pciHexField(std::string_view id, std::string_view marker, size_t n) {
  std::string lower = toLowerAscii(id);
  size_t at = lower.find(toLowerAscii(marker));
  if (at == std::string::npos) return "";
  size_t start = at + marker.size();
  if (lower.size() - start < n) return "";
  for (size_t i = start; i < start + n; ++i) {
    if (!isHexLower(lower[i])) return "";
  }
  return lower.substr(start, n);
}

std::string gpuSubsystemVendor(std::string_view id) {
  std::string v = pciHexField(id, "subsys_", 8);
  if (v.empty()) return "";
  std::string vendor = v.substr(4);
  if (vendor == "0000" || vendor == "ffff") return "";
  return vendor;
}

std::string gpuBoardBrand(std::string_view id) {
  return lookup(gpuBoardVendors(), gpuSubsystemVendor(id));
}

std::string gpuChipVendor(std::string_view id) {
  return lookup(gpuChipVendors(), pciHexField(id, "ven_", 4));
}

std::string cpuChipVendor(std::string_view name) {
  std::string lower = toLowerAscii(name);
  if (lower.find("intel") != std::string::npos) return "Intel";
  for (std::string_view word : {"amd", "ryzen", "athlon"}) {
    if (lower.find(word) != std::string::npos) return "AMD";
  }
  return "";
}

std::string normalizeGPUName(std::string_view s) {
  static const std::array<std::string_view, 5> prefixes = {"nvidia ", "amd ", "intel(r) ", "intel ",
                                                           "ati "};
  std::string lower = toLowerAscii(trimUnicodeSpace(s));
  std::string_view rest = lower;
  for (auto p : prefixes) {
    if (rest.substr(0, p.size()) == p) rest.remove_prefix(p.size());
  }
  return collapseSpaces(rest);
}

}  // namespace fv
