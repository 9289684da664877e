// Feeds arbitrary bytes to the slow document decoder and, when it accepts
// them, to every builder that reads the decoded record.
#include <cstddef>
#include <cstdint>
#include <string>

#include "inventory/builders.h"
#include "inventory/inventory.h"
#include "inventory/raw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto raw = fv::decodeSlowRaw(text);
  if (raw) {
    fv::slowData d = fv::slowFromOutput(text);
    (void)d;
    (void)fv::memoryType(*raw);
  }
  return 0;
}
