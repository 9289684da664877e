// The disk health flows and the storage builder over recorded drive answers.
#include "inventory/disk_health.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>

#include "device_fixtures.h"
#include "fake_devices.h"
#include "inventory/storage.h"

namespace fv {
namespace {

using fakes::Drive;
using fakes::FakeDriveIO;
namespace fx = fixtures;

constexpr uint32_t busTypeSATA = 11;
constexpr uint32_t busTypeRAID = 8;

Drive nvmeDrive() {
  Drive d;
  d.descriptor = fx::deviceDescriptor("", "Samsung SSD 980 PRO 1TB", busTypeNVMe);
  d.nvme = fx::nvmeReply({.kelvin = 311,
                          .availableSpare = 100,
                          .spareThreshold = 10,
                          .percentageUsed = 2,
                          .unitsWritten = 41234567,
                          .powerCycles = 1204,
                          .powerOnHours = 5123,
                          .unsafeShutdowns = 61,
                          .mediaErrors = 0});
  return d;
}

// A SATA SSD that reports its wear through attribute 177 and its writes through 241.
Drive sataSSD() {
  Drive d;
  d.descriptor = fx::deviceDescriptor("ATA", "Samsung SSD 860 EVO 500GB", busTypeSATA);
  d.identify = fx::smartReply(fx::identifyBlock(
      {.model = "Samsung SSD 860 EVO 500GB", .rotation = 1, .sataStatus = 3 << 1}));
  std::vector<fx::ataAttrSpec> attrs = {
      {.id = 5, .value = 100, .raw = 0, .threshold = 10},
      {.id = 9, .value = 97, .raw = 12034},
      {.id = 12, .value = 99, .raw = 821},
      {.id = 177, .value = 97, .raw = 31, .threshold = 5},
      {.id = 179, .value = 100, .raw = 0, .threshold = 10},
      {.id = 187, .value = 100, .raw = 0},
      {.id = 190, .value = 69, .raw = 31},
      {.id = 194, .value = 69, .raw = 0x0046001F},
      {.id = 199, .value = 100, .raw = 0},
      {.id = 235, .value = 99, .raw = 47},
      {.id = 241, .value = 99, .raw = 20000000000},
  };
  d.smartData = fx::smartReply(fx::smartDataSector(attrs));
  d.smartThresholds = fx::smartReply(fx::smartThresholdSector(attrs));
  return d;
}

// A 7200 rpm hard disk that has reallocated eight sectors.
Drive hardDisk() {
  Drive d;
  d.descriptor = fx::deviceDescriptor("ATA", "ST2000DM008-2FR102", busTypeSATA);
  d.identify = fx::smartReply(
      fx::identifyBlock({.model = "ST2000DM008-2FR102", .rotation = 7200, .sataStatus = 2 << 1}));
  std::vector<fx::ataAttrSpec> attrs = {
      {.id = 1, .value = 77, .raw = 55876104, .threshold = 6},
      {.id = 3, .value = 97, .raw = 0, .threshold = 0},
      {.id = 4, .value = 100, .raw = 1377, .threshold = 20},
      {.id = 5, .value = 100, .raw = 8, .threshold = 10},
      {.id = 7, .value = 85, .raw = 344003121, .threshold = 45},
      {.id = 9, .value = 71, .raw = 25870},
      {.id = 10, .value = 100, .raw = 0, .threshold = 97},
      {.id = 12, .value = 100, .raw = 1377, .threshold = 20},
      {.id = 183, .value = 100, .raw = 0},
      {.id = 184, .value = 100, .raw = 0, .threshold = 99},
      {.id = 187, .value = 100, .raw = 0},
      {.id = 193, .value = 88, .raw = 24611},
      {.id = 194, .value = 35, .raw = 0x0000001000000023},
      {.id = 197, .value = 100, .raw = 0},
      {.id = 198, .value = 100, .raw = 0},
      {.id = 199, .value = 200, .raw = 0},
      {.id = 241, .value = 100, .raw = 43217654321},
  };
  d.smartData = fx::smartReply(fx::smartDataSector(attrs));
  d.smartThresholds = fx::smartReply(fx::smartThresholdSector(attrs));
  return d;
}

// A USB enclosure: it names its bridge and refuses SMART and the NVMe query.
Drive usbEnclosure() {
  Drive d;
  d.descriptor = fx::deviceDescriptor("WD", "Elements 25A2", busTypeUSB);
  return d;
}

// A drive behind a RAID controller: it opens, but no health query passes.
Drive raidDrive() {
  Drive d;
  d.descriptor = fx::deviceDescriptor("AVAGO", "MR9341-8i", busTypeRAID);
  return d;
}

Storage read(FakeDriveIO& io, int64_t index, Storage s = {}) {
  readDriveSMART(io, index, s);
  return s;
}

TEST(ReadDriveSMART, NVMeDriveReadsTheHealthLogOnly) {
  FakeDriveIO io;
  io.drives[0] = nvmeDrive();
  Storage s = read(io, 0);
  EXPECT_EQ(s.name, "Samsung SSD 980 PRO 1TB");
  EXPECT_EQ(s.type, "nvme");
  EXPECT_EQ(s.temperatureC, 38.0);
  EXPECT_EQ(s.healthPercent, 98);
  EXPECT_EQ(s.powerOnHours, 5123);
  EXPECT_EQ(s.powerCycles, 1204);
  EXPECT_EQ(s.writtenGB, 21112);  // 41,234,567 units x 512,000 bytes
  EXPECT_EQ(s.smartStatus, "ok");
  ASSERT_TRUE(s.smart);
  EXPECT_EQ(s.smart->unsafeShutdowns, 61);
  EXPECT_EQ(s.error, "");
  // The descriptor query, then the log page; no ATA command on NVMe.
  ASSERT_EQ(io.calls[0].size(), 2u);
  EXPECT_EQ(io.calls[0][0].code, ioctlStorageQueryProperty);
  EXPECT_EQ(io.calls[0][0].in, deviceDescriptorQuery());
  EXPECT_EQ(io.calls[0][0].outSize, 1024u);
  EXPECT_EQ(io.calls[0][1].in, nvmeHealthQuery());
  EXPECT_EQ(io.calls[0][1].outSize, 560u);
  EXPECT_EQ(io.opens, 1);
  EXPECT_EQ(io.closes, 1);
}

TEST(ReadDriveSMART, SataSSDWithLifeAttributes) {
  FakeDriveIO io;
  io.drives[3] = sataSSD();
  Storage s = read(io, 3, Storage{.name = "Samsung SSD 860 EVO 500GB", .type = "ssd"});
  EXPECT_EQ(s.type, "ssd");
  EXPECT_EQ(s.interfaceSpeed, "SATA 6Gb/s");
  EXPECT_FALSE(s.rotationRPM);  // word 217 = 1: solid state
  EXPECT_EQ(s.healthPercent, 97);
  EXPECT_EQ(s.temperatureC, 31.0);
  EXPECT_EQ(s.writtenGB, 10240);
  EXPECT_EQ(s.powerOnHours, 12034);
  EXPECT_EQ(s.smartStatus, "ok");
  ASSERT_TRUE(s.smart);
  EXPECT_EQ(s.smart->reallocatedSectors, 0);
  EXPECT_EQ(s.smart->crcErrors, 0);
  EXPECT_FALSE(s.smart->loadCycles);
  EXPECT_EQ(s.error, "");
  // IDENTIFY, READ DATA, READ THRESHOLDS for drive 3 (odd: slave drive/head).
  ASSERT_EQ(io.calls[3].size(), 4u);
  EXPECT_EQ(io.calls[3][1].in, smartCommand(3, 0xEC, 0, 0, 0));
  EXPECT_EQ(io.calls[3][2].in, smartCommand(3, 0xB0, 0xD0, 0x4F, 0xC2));
  EXPECT_EQ(io.calls[3][3].in, smartCommand(3, 0xB0, 0xD1, 0x4F, 0xC2));
  EXPECT_EQ(io.calls[3][3].outSize, 528u);
}

TEST(ReadDriveSMART, HardDiskWithReallocatedSectors) {
  FakeDriveIO io;
  io.drives[1] = hardDisk();
  Storage s = read(io, 1, Storage{.name = "ST2000DM008-2FR102"});
  EXPECT_EQ(s.type, "hdd");  // set because it answered ATA SMART
  EXPECT_EQ(s.rotationRPM, 7200);
  EXPECT_EQ(s.interfaceSpeed, "SATA 3Gb/s");
  EXPECT_FALSE(s.healthPercent);
  EXPECT_EQ(s.smartStatus, "warning");
  EXPECT_EQ(s.temperatureC, 35.0);
  EXPECT_EQ(s.writtenGB, 22127);
  ASSERT_TRUE(s.smart);
  EXPECT_EQ(s.smart->reallocatedSectors, 8);
  EXPECT_EQ(s.smart->loadCycles, 24611);
  EXPECT_EQ(s.smart->spinRetries, 0);
  EXPECT_EQ(s.error, "");
}

TEST(ReadDriveSMART, FailureTextsByBusAndRights) {
  struct Case {
    const char* what;
    Drive drive;
    bool admin;
    const char* want;
  } cases[] = {
      {"USB enclosure, admin", usbEnclosure(), true, usbEnclosureText},
      {"USB enclosure, no rights", usbEnclosure(), false, usbEnclosureText},
      {"RAID, admin", raidDrive(), true, smartUnsupportedText},
      {"RAID, no rights", raidDrive(), false, needAdminText},
      {"NVMe log refused, admin", Drive{.descriptor = nvmeDrive().descriptor}, true,
       smartUnsupportedText},
      {"NVMe log refused, no rights", Drive{.descriptor = nvmeDrive().descriptor}, false,
       needAdminText},
      {"SMART driver error",
       Drive{.descriptor = raidDrive().descriptor,
             .smartData = fx::smartReply(fx::Bytes(512, 0), 1)},
       true, smartUnsupportedText},
      {"no attributes",
       Drive{.descriptor = raidDrive().descriptor, .smartData = fx::smartReply(fx::Bytes(512, 0))},
       false, needAdminText},
  };
  for (Case& c : cases) {
    FakeDriveIO io;
    io.admin = c.admin;
    io.drives[2] = c.drive;
    Storage s = read(io, 2);
    EXPECT_EQ(s.error, c.want) << c.what;
    EXPECT_FALSE(s.smartStatus.size() || s.healthPercent || s.smart) << c.what;
    EXPECT_EQ(io.opens, io.closes) << c.what;
  }
  FakeDriveIO io;
  io.drives[0] = usbEnclosure();
  EXPECT_EQ(read(io, 0).name, "WD Elements 25A2");  // the drive's own name when none is known
  EXPECT_EQ(read(io, 0, Storage{.name = "WD My Passport"}).name, "WD My Passport");
}

TEST(ReadDriveSMART, OpenTriesThreeAccessRights) {
  FakeDriveIO io;
  Storage s = read(io, 4);
  EXPECT_EQ(s.error, driveUnreachableText);
  EXPECT_EQ(io.openTries[4], (std::vector<uint32_t>{0xC0000000, 0x80000000, 0}));
  EXPECT_FALSE(s.type.size() || s.name.size() || s.smart);
  EXPECT_EQ(io.adminChecks, 0);

  // Without read access the property queries still work.
  io.drives[0] = nvmeDrive();
  io.drives[0].accepts = {0};
  s = read(io, 0);
  EXPECT_EQ(s.error, "");
  EXPECT_EQ(s.healthPercent, 98);
  EXPECT_EQ(io.openTries[0], (std::vector<uint32_t>{0xC0000000, 0x80000000, 0}));

  auto opened = openDrive(io, 9);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), "無法開啟 PhysicalDrive9");
}

TEST(ReadDriveSMART, UnreadableThresholdsAndIdentifyAreNotFatal) {
  FakeDriveIO io;
  io.drives[1] = hardDisk();
  io.drives[1].identify.reset();
  io.drives[1].smartThresholds = fx::smartReply(fx::Bytes(512, 0), 4);
  // Attribute 1 would trip against a threshold above its value.
  std::vector<fx::ataAttrSpec> attrs = {{.id = 1, .value = 5, .raw = 0, .threshold = 6},
                                        {.id = 9, .value = 99, .raw = 10}};
  io.drives[1].smartData = fx::smartReply(fx::smartDataSector(attrs));
  Storage s = read(io, 1, Storage{.type = "hdd"});
  EXPECT_EQ(s.smartStatus, "ok");
  EXPECT_FALSE(s.rotationRPM);
  EXPECT_EQ(s.interfaceSpeed, "");
  EXPECT_EQ(s.powerOnHours, 10);

  io.drives[1].smartThresholds = fx::smartReply(fx::smartThresholdSector(attrs));
  EXPECT_EQ(read(io, 1, Storage{.type = "hdd"}).smartStatus, "failing");
}

TEST(ReadDriveSMART, NonNVMeBusFallsBackToTheNVMeQuery) {
  // An NVMe drive behind a controller that reports another bus type.
  FakeDriveIO io;
  io.drives[0] = nvmeDrive();
  io.drives[0].descriptor = fx::deviceDescriptor("NVMe", "WDC WDS500G2B0C", busTypeRAID);
  Storage s = read(io, 0, Storage{.type = "ssd"});
  EXPECT_EQ(s.type, "nvme");
  EXPECT_EQ(s.healthPercent, 98);
  EXPECT_EQ(s.error, "");
}

slowRaw desktopDisks() {
  slowRaw raw;
  raw.disks = {
      {.DeviceId = "0",
       .FriendlyName = " Samsung SSD 980 PRO 1TB ",
       .MediaType = 4,
       .BusType = 17,
       .Size = "1000204886016",
       .SerialNumber = " S5GXNX0T123456A ",
       .FirmwareVersion = "5B2QGXA7 "},
      {.DeviceId = "1",
       .FriendlyName = "ST2000DM008-2FR102",
       .MediaType = 0,
       .BusType = 11,
       .Size = "2000398934016"},
      {.DeviceId = "2",
       .FriendlyName = "Samsung SSD 860 EVO 500GB",
       .MediaType = 4,
       .BusType = 11,
       .Size = "500107862016"},
      {.DeviceId = "x", .FriendlyName = "Virtual Disk", .MediaType = 3, .Size = "0"},
      {.DeviceId = "4", .FriendlyName = "", .BusType = 7, .Size = "garbage"},
  };
  raw.links = {{.index = 2, .speed = 3, .width = 4},  // the SATA disk's AHCI controller
               {.index = 0, .speed = 4, .width = 4},
               {.index = 0, .speed = 1, .width = 1}};
  return raw;
}

TEST(BuildStorage, JoinsNamespaceDataHealthAndLinks) {
  FakeDriveIO io;
  io.drives[0] = nvmeDrive();
  io.drives[1] = hardDisk();
  io.drives[2] = sataSSD();
  io.drives[4] = usbEnclosure();
  std::vector<Storage> got = buildStorage(desktopDisks(), io);
  ASSERT_EQ(got.size(), 5u);

  EXPECT_EQ(got[0].index, 0);
  EXPECT_EQ(got[0].name, "Samsung SSD 980 PRO 1TB");
  EXPECT_EQ(got[0].type, "nvme");
  EXPECT_EQ(got[0].sizeGB, 1000);
  EXPECT_EQ(got[0].serial, "S5GXNX0T123456A");
  EXPECT_EQ(got[0].firmware, "5B2QGXA7");
  EXPECT_EQ(got[0].interfaceSpeed, "PCIe 4.0 x4");  // first matching link
  EXPECT_EQ(got[0].healthPercent, 98);

  EXPECT_EQ(got[1].sizeGB, 2000);
  EXPECT_EQ(got[1].type, "hdd");
  EXPECT_EQ(got[1].interfaceSpeed, "SATA 3Gb/s");

  EXPECT_EQ(got[2].type, "ssd");
  EXPECT_EQ(got[2].interfaceSpeed, "SATA 6Gb/s");  // never the controller's link
  EXPECT_EQ(got[2].sizeGB, 500);

  EXPECT_FALSE(got[3].index);  // not a number: listed, never read
  EXPECT_EQ(got[3].name, "Virtual Disk");
  EXPECT_EQ(got[3].type, "hdd");
  EXPECT_FALSE(got[3].sizeGB);
  EXPECT_EQ(got[3].error, "");
  EXPECT_EQ(io.openTries.count(-1), 0u);

  EXPECT_EQ(got[4].index, 4);
  EXPECT_EQ(got[4].name, "WD Elements 25A2");
  EXPECT_EQ(got[4].type, "");
  EXPECT_FALSE(got[4].sizeGB);
  EXPECT_EQ(got[4].error, usbEnclosureText);

  EXPECT_EQ(io.opens, 4);
  EXPECT_EQ(io.closes, 4);
}

TEST(BuildStorage, NVMeLinkMissingOrUnknown) {
  slowRaw raw;
  raw.disks = {{.DeviceId = "0", .BusType = 17}, {.DeviceId = "1", .BusType = 17}};
  raw.links = {{.index = 1, .speed = 0, .width = 4}};
  FakeDriveIO io;  // nothing opens: the namespace kind stays
  std::vector<Storage> got = buildStorage(raw, io);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].type, "nvme");
  EXPECT_EQ(got[0].interfaceSpeed, "");
  EXPECT_EQ(got[1].interfaceSpeed, "");
  EXPECT_EQ(got[1].error, driveUnreachableText);
}

// Every drive is read on its own thread: each open waits until all three are
// being opened at once, which a one-by-one reader would never reach.
class BarrierDriveIO : public FakeDriveIO {
 public:
  Result<std::unique_ptr<DriveDevice>> open(int64_t index, uint32_t access) override {
    std::unique_lock lock(m_);
    ++waiting_;
    cv_.notify_all();
    if (!cv_.wait_for(lock, std::chrono::seconds(5), [&] { return waiting_ >= 3; })) {
      timedOut = true;
    }
    lock.unlock();
    return FakeDriveIO::open(index, access);
  }
  bool timedOut = false;

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int waiting_ = 0;
};

TEST(ApplySMART, ReadsEveryDriveOnItsOwnTaskAndWaitsForAll) {
  BarrierDriveIO io;
  io.drives[0] = nvmeDrive();
  io.drives[1] = hardDisk();
  io.drives[5] = sataSSD();
  std::vector<Storage> disks(4);
  disks[2].type = "ssd";
  disks[3].name = "untouched";
  std::vector<diskHandle> handles = {{.index = 0}, {.index = 1}, {.index = 5}, {.index = -1}};
  applySMART(disks, handles, io);
  EXPECT_FALSE(io.timedOut);
  EXPECT_EQ(disks[0].type, "nvme");
  EXPECT_EQ(disks[1].type, "hdd");
  EXPECT_EQ(disks[2].healthPercent, 97);
  EXPECT_EQ(disks[3].name, "untouched");
  EXPECT_EQ(disks[3].error, "");
  EXPECT_EQ(io.closes, 3);
}

}  // namespace
}  // namespace fv
