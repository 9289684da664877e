// Feeds arbitrary bytes to the local API's request handling as one
// connection's byte stream, in process and without sockets: the head reader
// with its limits, the handler chain and the answer writer, exactly as the
// server's connections use them.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "api/http_head.h"
#include "api/routes.h"

namespace {

fv::ApiEnv makeEnv(bool& ready) {
  fv::ApiEnv env;
  env.src.isReady = [&ready] { return ready; };
  env.src.ping = [&ready] {
    fv::Ping p;
    p.ready = ready;
    return p;
  };
  env.src.report = [&ready] {
    fv::Report r;
    r.ready = ready;
    if (!ready) r.retryAfterMs = 1000;
    return r;
  };
  env.allowedOrigins = {"https://shop.example", "http://localhost:9000"};
  env.allowedHosts = fv::allowedHostsFor(47821);
  return env;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  static std::atomic<int64_t> reports{0};
  static fv::ApiEnv env = [] {
    fv::ApiEnv e = makeEnv(ready);
    e.reports = &reports;
    return e;
  }();
  // Both states of readiness, input by input.
  ready = (size % 2) == 0;
  std::string out =
      fv::serveStream(env, std::string_view(reinterpret_cast<const char*>(data), size));
  // Whatever came in, what goes out is a sequence of whole answers.
  if (!out.empty() && out.rfind("HTTP/1.1 ", 0) != 0) __builtin_trap();
  return 0;
}
