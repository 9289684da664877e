// Writes arbitrary bytes as an install ID file and reads them back.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/fs.h"
#include "fleet/telemetry/install_id.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path =
      "/tmp/fleet-install-id-fuzz-" + std::to_string(::getpid()) + "/install-id";
  static const bool ready = !fv::makeDirs(fv::dirName(path));
  if (!ready) return 0;
  std::string content(reinterpret_cast<const char*>(data), size);
  if (fv::writeFile(path, content)) return 0;
  auto id = fv::fleet::telemetry::readInstallID(path);
  if (id.ok()) {
    if (!fv::fleet::telemetry::validInstallID(*id)) __builtin_trap();
    if (content.find(*id) == std::string::npos) __builtin_trap();
  }
  return 0;
}
