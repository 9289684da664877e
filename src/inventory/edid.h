// Decoders of the 128-byte EDID base block of a monitor.
#pragma once

#include <cstdint>
#include <span>

namespace fv {

struct edidInfo {
  int BitDepth = 0;  // bits per colour, 0 = unknown
  int MinRefreshHz = 0;
  int MaxRefreshHz = 0;
  double DiagonalInch = 0;
};

// All zero for a block shorter than 128 bytes or with a wrong header.
edidInfo parseEDID(std::span<const uint8_t> b);
// Screen diagonal in inches from the image size; 0 when unknown.
double edidDiagonalInch(std::span<const uint8_t> b);

}  // namespace fv
