#include "core/log.h"

#include <cstdio>
#include <mutex>

#include "core/timefmt.h"

namespace fv {
namespace {
std::mutex& logMutex() {
  static std::mutex m;
  return m;
}
LogSink& sinkRef() {
  static LogSink s;
  return s;
}
}  // namespace

std::string logPrefix(std::chrono::system_clock::time_point t) {
  LocalTime lt = toLocalTime(t);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d ", lt.hour, lt.minute, lt.second);
  return buf;
}

void setLogSink(LogSink sink) {
  std::lock_guard lock(logMutex());
  sinkRef() = std::move(sink);
}

void logLine(std::string_view text) {
  std::string line = logPrefix(std::chrono::system_clock::now());
  line.append(text);
  line.push_back('\n');
  std::lock_guard lock(logMutex());
  if (sinkRef()) {
    sinkRef()(line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace fv
