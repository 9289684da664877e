// Feeds arbitrary bytes to the NVMe log-page decoders: as the whole answer of
// the log-page query, and as the log page itself.
#include <cstddef>
#include <cstdint>
#include <span>

#include "inventory/smart.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> b(data, size);
  fv::Storage direct;
  (void)fv::parseNVMeHealthLog(b, direct);
  auto page = fv::nvmeLogFromReply(b);
  if (page) {
    fv::Storage s;
    (void)fv::parseNVMeHealthLog(*page, s);
  }
  (void)fv::parseDeviceDescriptor(b);
  return 0;
}
