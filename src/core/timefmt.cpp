#include "core/timefmt.h"

#include <cstdio>
#include <cstdlib>

namespace fv {

std::string rfc3339(const LocalTime& lt) {
  char buf[40];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", lt.year, lt.month,
                        lt.day, lt.hour, lt.minute, lt.second);
  std::string out(buf, n);
  if (lt.offsetSeconds == 0) {
    out += 'Z';
  } else {
    int off = std::abs(lt.offsetSeconds) / 60;
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", lt.offsetSeconds < 0 ? '-' : '+', off / 60,
                  off % 60);
    out += buf;
  }
  return out;
}

std::string rfc3339Local(std::chrono::system_clock::time_point t) {
  return rfc3339(toLocalTime(t));
}

}  // namespace fv
