#include <windows.h>
#include <shellapi.h>

#include "app/run.h"
#include "core/win_util.h"

namespace fv {

std::vector<std::string> commandLineArgs(int, char**) {
  std::vector<std::string> out;
  int n = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!argv) return out;
  for (int i = 1; i < n; ++i) out.push_back(narrow(argv[i]));
  LocalFree(argv);
  return out;
}

}  // namespace fv
