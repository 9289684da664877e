#include "device_fixtures.h"

#include <algorithm>

namespace fv::fixtures {
namespace {

void put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void put64(Bytes& b, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// A 16-byte NVMe counter.
void put128(Bytes& b, size_t at, uint64_t low, uint64_t high) {
  put64(b, at, low);
  put64(b, at + 8, high);
}

// ATA strings are stored with the two bytes of each word swapped.
void putAtaString(Bytes& b, size_t word, size_t words, const std::string& s) {
  std::string padded = s;
  padded.resize(words * 2, ' ');
  for (size_t i = 0; i < words; ++i) {
    b[(word + i) * 2] = static_cast<uint8_t>(padded[i * 2 + 1]);
    b[(word + i) * 2 + 1] = static_cast<uint8_t>(padded[i * 2]);
  }
}

void checksum(Bytes& b, size_t last) {
  uint8_t sum = 0;
  for (size_t i = 0; i < last; ++i) sum = static_cast<uint8_t>(sum + b[i]);
  b[last] = static_cast<uint8_t>(0x100 - sum);
}

void textDescriptor(Bytes& b, size_t at, uint8_t tag, const std::string& text) {
  b[at + 3] = tag;
  std::string t = text.substr(0, 13);
  if (t.size() < 13) t += '\n';
  t.resize(13, ' ');
  std::copy(t.begin(), t.end(), b.begin() + at + 5);
}

}  // namespace

Bytes deviceDescriptor(const std::string& vendor, const std::string& product, uint32_t busType) {
  Bytes b(40, 0);
  put32(b, 0, 40);  // version: size of the structure
  b[8] = 0;         // direct-access device
  b[11] = 1;        // command queueing
  put32(b, 28, busType);
  put32(b, 32, 0);  // no raw properties
  auto append = [&](const std::string& s) -> uint32_t {
    if (s.empty()) return 0;
    auto at = static_cast<uint32_t>(b.size());
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    return at;
  };
  put32(b, 12, append(vendor));
  put32(b, 16, append(product));
  put32(b, 20, append("1B2QGXA7"));  // revision
  put32(b, 24, append("S5GXNX0T123456A"));
  put32(b, 4, static_cast<uint32_t>(b.size()));  // size of the whole answer
  return b;
}

Bytes nvmeLog(const nvmeHealth& h) {
  Bytes b(512, 0);
  b[0] = h.criticalWarning;
  put16(b, 1, h.kelvin);
  b[3] = h.availableSpare;
  b[4] = h.spareThreshold;
  b[5] = h.percentageUsed;
  put128(b, 32, h.unitsRead, h.highCounterBytes);
  put128(b, 48, h.unitsWritten, h.highCounterBytes);
  put128(b, 64, h.unitsRead * 30, h.highCounterBytes);  // host read commands
  put128(b, 80, h.unitsWritten * 20, h.highCounterBytes);
  put128(b, 112, h.powerCycles, h.highCounterBytes);
  put128(b, 128, h.powerOnHours, h.highCounterBytes);
  put128(b, 144, h.unsafeShutdowns, h.highCounterBytes);
  put128(b, 160, h.mediaErrors, h.highCounterBytes);
  put128(b, 176, h.mediaErrors, h.highCounterBytes);  // error log entries
  put16(b, 200, h.kelvin);                            // temperature sensor 1
  return b;
}

Bytes nvmeReply(const nvmeHealth& h) {
  Bytes b(48, 0);
  put32(b, 0, 48);  // descriptor version
  put32(b, 4, 48);  // descriptor size
  put32(b, 8, 3);   // protocol type NVMe
  put32(b, 12, 2);  // data type log page
  put32(b, 16, 2);  // log page: SMART / Health Information
  put32(b, 20, 0);
  put32(b, 24, 40);  // data offset from the protocol specific data
  put32(b, 28, 512);
  Bytes log = nvmeLog(h);
  b.resize(48 + log.size());
  std::copy(log.begin(), log.end(), b.begin() + 48);
  return b;
}

Bytes smartDataSector(const std::vector<ataAttrSpec>& attrs) {
  Bytes b(512, 0);
  put16(b, 0, 0x0010);  // data structure revision
  for (size_t i = 0; i < attrs.size() && i < 30; ++i) {
    size_t at = 2 + i * 12;
    const ataAttrSpec& a = attrs[i];
    b[at] = a.id;
    put16(b, at + 1, a.flags);
    b[at + 3] = a.value;
    b[at + 4] = a.worst ? a.worst : a.value;
    for (int k = 0; k < 6; ++k) b[at + 5 + k] = static_cast<uint8_t>(a.raw >> (8 * k));
  }
  b[362] = 0x82;  // off-line data collection status
  put16(b, 364, 0x1234);
  checksum(b, 511);
  return b;
}

Bytes smartThresholdSector(const std::vector<ataAttrSpec>& attrs) {
  Bytes b(512, 0);
  put16(b, 0, 0x0010);
  for (size_t i = 0; i < attrs.size() && i < 30; ++i) {
    size_t at = 2 + i * 12;
    b[at] = attrs[i].id;
    b[at + 1] = attrs[i].threshold;
  }
  checksum(b, 511);
  return b;
}

Bytes identifyBlock(const identifySpec& s) {
  Bytes b(512, 0);
  put16(b, 0, 0x0040);                        // fixed device
  putAtaString(b, 10, 10, "S3Z1NB0K123456");  // serial
  putAtaString(b, 23, 4, "RVT04B6Q");         // firmware
  putAtaString(b, 27, 20, s.model);
  put16(b, 49, 0x2F00);
  put16(b, 76 * 2, s.sataCaps);
  put16(b, 77 * 2, s.sataStatus);
  put16(b, 217 * 2, s.rotation);
  b[510] = 0xA5;  // integrity word signature
  checksum(b, 511);
  return b;
}

Bytes smartReply(const Bytes& sector, uint8_t driverError) {
  Bytes b(16 + sector.size(), 0);
  put32(b, 0, static_cast<uint32_t>(sector.size()));  // buffer size
  b[4] = driverError;
  b[6] = 0x50;  // status register: drive ready, seek complete
  std::copy(sector.begin(), sector.end(), b.begin() + 16);
  return b;
}

Bytes edidBlock(const edidSpec& s) {
  Bytes b(128, 0);
  const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  std::copy(header, header + 8, b.begin());
  uint16_t id = static_cast<uint16_t>(((s.maker[0] - '@') << 10) | ((s.maker[1] - '@') << 5) |
                                      (s.maker[2] - '@'));
  b[8] = static_cast<uint8_t>(id >> 8);  // big-endian
  b[9] = static_cast<uint8_t>(id);
  put16(b, 10, s.product);
  put32(b, 12, s.serial);
  b[16] = s.week;
  b[17] = static_cast<uint8_t>(s.year - 1990);
  b[18] = 1;
  b[19] = s.revision;
  b[20] = s.input;
  b[21] = s.cmH;
  b[22] = s.cmV;
  b[23] = 0x78;  // gamma 2.2
  b[24] = 0x3A;  // features
  // Established timings: 640x480@60, 800x600@60, 1024x768@60.
  b[35] = 0x21;
  b[36] = 0x08;
  for (size_t i = 38; i < 54; i += 2) b[i] = b[i + 1] = 0x01;  // unused standard timings

  size_t next = 54;
  if (s.pixelClock10kHz) {
    size_t d = next;
    put16(b, d, s.pixelClock10kHz);
    uint16_t hBlank = 160, vBlank = 41;
    b[d + 2] = static_cast<uint8_t>(s.hActive);
    b[d + 3] = static_cast<uint8_t>(hBlank);
    b[d + 4] = static_cast<uint8_t>(((s.hActive >> 8) << 4) | (hBlank >> 8));
    b[d + 5] = static_cast<uint8_t>(s.vActive);
    b[d + 6] = static_cast<uint8_t>(vBlank);
    b[d + 7] = static_cast<uint8_t>(((s.vActive >> 8) << 4) | (vBlank >> 8));
    b[d + 8] = 48;
    b[d + 9] = 32;
    b[d + 10] = 0x35;
    b[d + 12] = static_cast<uint8_t>(s.mmH);
    b[d + 13] = static_cast<uint8_t>(s.mmV);
    b[d + 14] = static_cast<uint8_t>(((s.mmH >> 8) << 4) | (s.mmV >> 8));
    b[d + 17] = 0x1A;
    next += 18;
  }
  if (s.maxV) {
    size_t d = next;
    b[d + 3] = 0xFD;
    b[d + 5] = s.minV;
    b[d + 6] = s.maxV;
    b[d + 7] = 30;   // kHz
    b[d + 8] = 230;  // kHz
    b[d + 9] = 60;   // 600 MHz
    b[d + 10] = 0x01;
    b[d + 11] = 0x0A;
    for (size_t i = 12; i < 18; ++i) b[d + i] = 0x20;
    next += 18;
  }
  textDescriptor(b, next, 0xFC, s.name);
  next += 18;
  if (next < 126) {
    textDescriptor(b, next, 0xFF, "SERIAL0001");
    next += 18;
  }
  while (next < 126) {
    b[next + 3] = 0x10;  // dummy descriptor
    next += 18;
  }
  b[126] = 0;  // no extension blocks
  checksum(b, 127);
  return b;
}

std::vector<int64_t> asInts(const Bytes& b) { return std::vector<int64_t>(b.begin(), b.end()); }

}  // namespace fv::fixtures
