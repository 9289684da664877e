// Feeds arbitrary bytes to the fast document decoder and its builders.
#include <cstddef>
#include <cstdint>
#include <string>

#include "inventory/inventory.h"
#include "inventory/raw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (fv::decodeFastRaw(text)) {
    fv::fastData d = fv::fastFromOutput(text);
    (void)d;
  }
  return 0;
}
