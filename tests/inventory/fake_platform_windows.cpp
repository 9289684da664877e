#include <fcntl.h>
#include <io.h>
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <cstdio>

#include "core/win_util.h"
#include "fake_platform.h"

namespace fv::fake {

std::vector<std::string> programArgs(int, char**) {
  // The wide command line, split by the system's rules, keeps every character.
  int n = 0;
  LPWSTR* w = CommandLineToArgvW(GetCommandLineW(), &n);
  std::vector<std::string> out;
  for (int i = 1; i < n; ++i) out.push_back(narrow(w[i]));
  LocalFree(w);
  return out;
}

long currentPid() { return static_cast<long>(GetCurrentProcessId()); }

void binaryStdio() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace fv::fake
