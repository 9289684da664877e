#include <unistd.h>

#include "fleet/telemetry/client.h"

namespace fv::fleet::telemetry {

std::string systemHostname() {
  char buf[256] = {0};
  if (gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
}

}  // namespace fv::fleet::telemetry
