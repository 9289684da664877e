#include <windows.h>

#include "core/win_util.h"
#include "fleet/telemetry/client.h"

namespace fv::fleet::telemetry {

std::string systemHostname() {
  DWORD n = 0;
  GetComputerNameExW(ComputerNameDnsHostname, nullptr, &n);
  if (n == 0) return "";
  std::wstring buf(n, L'\0');
  if (!GetComputerNameExW(ComputerNameDnsHostname, buf.data(), &n)) return "";
  buf.resize(n);
  return narrow(buf);
}

}  // namespace fv::fleet::telemetry
