#include <windows.h>

#include "core/win_util.h"
#include "test_env.h"

namespace fv::testenv {

void setEnv(const std::string& name, const std::string& value) {
  SetEnvironmentVariableW(wide(name).c_str(), wide(value).c_str());
}

char pathListSeparator() { return ';'; }

bool processGone(long pid) {
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!h) return true;
  bool ended = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
  CloseHandle(h);
  return ended;
}

void makeExecutable(const std::string&) {}

}  // namespace fv::testenv
