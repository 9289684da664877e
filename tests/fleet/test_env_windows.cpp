#include <windows.h>

#include "core/win_util.h"
#include "test_util.h"

namespace fv::fleet::testing {

void setEnvVar(const std::string& name, const std::optional<std::string>& value) {
  SetEnvironmentVariableW(wide(name).c_str(), value ? wide(*value).c_str() : nullptr);
}

}  // namespace fv::fleet::testing
