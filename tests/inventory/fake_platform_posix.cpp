#include <unistd.h>

#include "fake_platform.h"

namespace fv::fake {

std::vector<std::string> programArgs(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

long currentPid() { return static_cast<long>(getpid()); }

void binaryStdio() {}

}  // namespace fv::fake
