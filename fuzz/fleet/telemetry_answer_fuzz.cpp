// Feeds arbitrary answers of the fleet server to the answer reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fleet/telemetry/client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the status: mostly 200, sometimes 403 or another code.
  static const int statuses[] = {200, 200, 200, 403, 500, 404};
  int status = statuses[data[0] % 6];
  std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  if (body.size() > 8192) body = body.substr(0, 8192);
  auto r = fv::fleet::telemetry::parseAnswer(status, body);
  if (r.ok()) {
    // A release offer only comes with an answer that said something about updates.
    if (r->Update && !r->UpdateChecked) __builtin_trap();
  } else if (status == 200) {
    __builtin_trap();  // a 200 answer is never an error
  }
  return 0;
}
