#include "inventory/edid.h"

#include <cmath>
#include <cstdlib>

namespace fv {
namespace {

constexpr uint8_t edidHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr size_t edidDescriptors[4] = {54, 72, 90, 108};

bool validBlock(std::span<const uint8_t> b) {
  if (b.size() < 128) return false;
  for (size_t i = 0; i < 8; ++i) {
    if (b[i] != edidHeader[i]) return false;
  }
  return true;
}

}  // namespace

double edidDiagonalInch(std::span<const uint8_t> b) {
  if (b.size() < 128) return 0;
  int h = b[21], v = b[22];
  if (h == 0 || v == 0) return 0;
  double fromCm = std::sqrt(double(h * h + v * v)) / 2.54;
  // A first descriptor starting with three zero bytes is no detailed timing.
  if (b[54] == 0 && b[55] == 0 && b[56] == 0) return fromCm;
  int mmH = ((b[68] >> 4) << 8) | b[66];
  int mmV = ((b[68] & 0x0F) << 8) | b[67];
  // The millimetre size is trusted only when it agrees with the centimetre
  // size within 2 cm on each side (some monitors put an aspect ratio there).
  if (mmH > 0 && mmV > 0 && std::abs(mmH - 10 * h) <= 20 && std::abs(mmV - 10 * v) <= 20) {
    return std::sqrt(double(mmH * mmH + mmV * mmV)) / 25.4;
  }
  return fromCm;
}

edidInfo parseEDID(std::span<const uint8_t> b) {
  edidInfo e;
  if (!validBlock(b)) return e;
  if (b[20] & 0x80) {
    int c = (b[20] >> 4) & 7;
    if (c >= 1 && c <= 6) e.BitDepth = 2 * c + 4;
  }
  e.DiagonalInch = edidDiagonalInch(b);
  for (size_t at : edidDescriptors) {
    if (b[at] != 0 || b[at + 1] != 0 || b[at + 2] != 0 || b[at + 3] != 0xFD) continue;
    int minHz = b[at + 5], maxHz = b[at + 6];
    if (minHz != 0 && maxHz >= minHz) {
      e.MinRefreshHz = minHz;
      e.MaxRefreshHz = maxHz;
    }
    break;
  }
  return e;
}

}  // namespace fv
