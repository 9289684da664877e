// Local time broken down, and its RFC 3339 form.
#pragma once

#include <chrono>
#include <string>

namespace fv {

struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int offsetSeconds = 0;  // local time minus UTC
};

// Platform part: the local calendar time and zone offset of t.
LocalTime toLocalTime(std::chrono::system_clock::time_point t);

// 2025-03-01T14:05:09+08:00 (whole seconds; "Z" when the offset is zero).
std::string rfc3339(const LocalTime& lt);
std::string rfc3339Local(std::chrono::system_clock::time_point t);
inline std::string rfc3339Now() { return rfc3339Local(std::chrono::system_clock::now()); }

}  // namespace fv
