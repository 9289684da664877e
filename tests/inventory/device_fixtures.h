// Byte fixtures built from the published layouts: the storage device
// descriptor, the NVMe SMART / Health Information log page (and the protocol
// data descriptor it comes in), the ATA IDENTIFY DEVICE block and SMART data
// and threshold sectors, and the EDID 1.3/1.4 base block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fv::fixtures {

using Bytes = std::vector<uint8_t>;

// STORAGE_DEVICE_DESCRIPTOR with the vendor and product texts after the fixed
// part; an empty vendor gets offset 0 (as NVMe drives report it).
Bytes deviceDescriptor(const std::string& vendor, const std::string& product, uint32_t busType);

struct nvmeHealth {
  uint8_t criticalWarning = 0;
  uint16_t kelvin = 0;
  uint8_t availableSpare = 100;
  uint8_t spareThreshold = 10;
  uint8_t percentageUsed = 0;
  uint64_t unitsRead = 0;
  uint64_t unitsWritten = 0;
  uint64_t powerCycles = 0;
  uint64_t powerOnHours = 0;
  uint64_t unsafeShutdowns = 0;
  uint64_t mediaErrors = 0;
  uint64_t highCounterBytes = 0;  // written into bytes 8..15 of every counter
};
// The 512-byte log page.
Bytes nvmeLog(const nvmeHealth& h);
// The 560-byte answer of the log-page query: protocol data descriptor, then the page.
Bytes nvmeReply(const nvmeHealth& h);

struct ataAttrSpec {
  uint8_t id;
  uint8_t value;
  uint64_t raw;
  uint8_t threshold = 0;
  uint8_t worst = 0;  // 0: same as value
  uint16_t flags = 0x0033;
};
// SMART READ DATA and READ THRESHOLDS sectors (512 bytes, with checksums).
Bytes smartDataSector(const std::vector<ataAttrSpec>& attrs);
Bytes smartThresholdSector(const std::vector<ataAttrSpec>& attrs);

struct identifySpec {
  std::string model;
  uint16_t rotation = 0;       // word 217
  uint16_t sataCaps = 0x0F0E;  // word 76
  uint16_t sataStatus = 0;     // word 77; bits 1-3 current speed
};
Bytes identifyBlock(const identifySpec& s);

// A SMART receive answer: 16-byte status header plus the sector.
Bytes smartReply(const Bytes& sector, uint8_t driverError = 0);

struct edidSpec {
  std::string maker = "GSM";
  uint16_t product = 0x5B7F;
  uint32_t serial = 0x01010101;
  uint8_t week = 12;
  int year = 2021;
  uint8_t revision = 4;
  uint8_t input = 0xA5;  // digital, 8 bits per colour, DisplayPort
  uint8_t cmH = 0;
  uint8_t cmV = 0;
  // First detailed timing; pixelClock 0 puts a name descriptor first instead.
  uint16_t pixelClock10kHz = 0;
  uint16_t hActive = 0, vActive = 0;
  uint16_t mmH = 0, mmV = 0;
  // Range limits descriptor when maxV > 0.
  uint8_t minV = 0, maxV = 0;
  std::string name = "TEST MONITOR";
};
Bytes edidBlock(const edidSpec& s);

// The block as the slow script lists it.
std::vector<int64_t> asInts(const Bytes& b);

}  // namespace fv::fixtures
