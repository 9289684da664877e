#include "inventory/gpu_identify.h"

namespace fv {

std::string gpuModel(std::string_view name) { return std::string(name); }
std::string pciHexField(std::string_view, std::string_view, size_t) { return ""; }
std::string gpuSubsystemVendor(std::string_view) { return ""; }
std::string gpuBoardBrand(std::string_view) { return ""; }
std::string gpuChipVendor(std::string_view) { return ""; }
std::string cpuChipVendor(std::string_view) { return ""; }

}  // namespace fv
