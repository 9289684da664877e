#include "sensors/engine_process.h"

#include <cstring>

namespace fv {

Result<std::string> EngineProcess::readLine() {
  if (!buf_) buf_ = std::make_unique<char[]>(engineReadBuffer);
  std::string line;
  for (;;) {
    if (pos_ < len_) {
      const char* start = buf_.get() + pos_;
      const void* nl = std::memchr(start, '\n', len_ - pos_);
      size_t take = nl ? static_cast<const char*>(nl) - start + 1 : len_ - pos_;
      line.append(start, take);
      pos_ += take;
      if (nl) return line;
    }
    long n = readSome(buf_.get(), engineReadBuffer);
    if (n <= 0) {
      len_ = pos_ = 0;
      return Error::make(n == 0 ? "EOF" : "read error");
    }
    len_ = static_cast<size_t>(n);
    pos_ = 0;
  }
}

}  // namespace fv
