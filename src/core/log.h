// The program's one logger: each line is "HH:MM:SS " (local time of day) + text,
// written to standard error. Safe to call from many threads at once.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace fv {

void logLine(std::string_view text);

// "HH:MM:SS " for the given instant in local time.
std::string logPrefix(std::chrono::system_clock::time_point t);

// Where lines go; the default writes to standard error. Tests capture with this.
using LogSink = std::function<void(const std::string& line)>;
void setLogSink(LogSink sink);

}  // namespace fv
