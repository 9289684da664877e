#include <windows.h>

#include "core/timefmt.h"

namespace fv {

LocalTime toLocalTime(std::chrono::system_clock::time_point t) {
  // FILETIME counts 100 ns steps since 1601-01-01 UTC.
  auto since1970 =
      std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  ULONGLONG ticks = (static_cast<ULONGLONG>(since1970) + 11644473600ULL) * 10000000ULL;
  FILETIME ft{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc{}, local{};
  FileTimeToSystemTime(&ft, &utc);
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) local = utc;
  FILETIME lft{};
  SystemTimeToFileTime(&local, &lft);
  ULONGLONG lticks = (static_cast<ULONGLONG>(lft.dwHighDateTime) << 32) | lft.dwLowDateTime;
  LocalTime lt;
  lt.year = local.wYear;
  lt.month = local.wMonth;
  lt.day = local.wDay;
  lt.hour = local.wHour;
  lt.minute = local.wMinute;
  lt.second = local.wSecond;
  lt.offsetSeconds = static_cast<int>((static_cast<long long>(lticks) -
                                       static_cast<long long>(ticks)) / 10000000LL);
  return lt;
}

}  // namespace fv
