#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "test_env.h"

namespace fv::testenv {

void setEnv(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

char pathListSeparator() { return ':'; }

bool processGone(long pid) {
  // A zombie still answers signal 0, so this also checks that it was reaped.
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

void makeExecutable(const std::string& path) { ::chmod(path.c_str(), 0755); }

}  // namespace fv::testenv
