// Where the install ID file lives.
#pragma once

#include <string>
#include <string_view>

namespace fv::fleet::telemetry {

// <ProgramData>/<product>/install-id; else <user config folder>/<product>/install-id;
// else ./<product>/install-id (relative, cleaned).
std::string DefaultInstallIDPath(std::string_view product);

}  // namespace fv::fleet::telemetry
