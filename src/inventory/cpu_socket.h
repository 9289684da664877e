// CPU socket names from the processor's model name, its SMBIOS
// processor-upgrade code or its socket designation text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fv {

// The model name decides first; then the upgrade code, then the designation.
std::string cpuSocket(std::string_view name, std::string_view designation, int64_t upgradeMethod);
std::string socketFromModel(std::string_view name);
std::string intelCoreSocket(std::string_view number, std::string_view suffix);
std::string threadripperSocket(std::string_view number, std::string_view suffix);
std::string ryzenSocket(std::string_view number, std::string_view suffix);
std::string socketFromDesignation(std::string_view designation);
// The socket of an SMBIOS processor-upgrade code (15..80); empty otherwise.
std::string socketFromUpgradeCode(int64_t code);

}  // namespace fv
