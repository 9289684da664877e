#include "fleet/telemetry/install_path.h"

#include "core/fs.h"

namespace fv::fleet::telemetry {

std::string DefaultInstallIDPath(std::string_view product) {
  std::string base = getEnv("ProgramData");
  if (base.empty()) {
    auto cfg = userConfigDir();
    base = cfg.ok() ? cfg.value() : std::string(".");
  }
  return joinPath({base, product, "install-id"});
}

}  // namespace fv::fleet::telemetry
