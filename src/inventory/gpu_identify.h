// GPU identification: short model names, board brands from the PCI subsystem
// vendor and chip makers from the PCI vendor ID.
#pragma once

#include <string>
#include <string_view>

namespace fv {

std::string gpuModel(std::string_view name);
std::string pciHexField(std::string_view id, std::string_view marker, size_t n);
std::string gpuSubsystemVendor(std::string_view id);
std::string gpuBoardBrand(std::string_view id);
std::string gpuChipVendor(std::string_view id);
std::string cpuChipVendor(std::string_view name);

// The GPU name as the sensor tables and the registry entries are matched by:
// trimmed, lower-cased, the maker's prefix removed, single spaces.
std::string normalizeGPUName(std::string_view s);

// Row counts of the two lookup tables.
size_t gpuBoardVendorCount();
size_t gpuChipVendorCount();

}  // namespace fv
