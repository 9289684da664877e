#include "inventory/disk_health.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace fv {

Result<std::unique_ptr<DriveDevice>> openDrive(DriveIO& io, int64_t index) {
  for (uint32_t access : {accessReadWrite, accessRead, accessNone}) {
    auto dev = io.open(index, access);
    if (dev && *dev) return std::move(*dev);
  }
  return Error::make("無法開啟 PhysicalDrive" + std::to_string(index));
}

driveDescription describeDrive(DriveDevice& dev) {
  auto got =
      dev.control(ioctlStorageQueryProperty, deviceDescriptorQuery(), deviceDescriptorBufferSize);
  if (!got) return {};
  return parseDeviceDescriptor(*got);
}

Error readNVMe(DriveDevice& dev, Storage& record) {
  std::vector<uint8_t> query = nvmeHealthQuery();
  auto got = dev.control(ioctlStorageQueryProperty, query, query.size());
  if (!got) return got.error();
  auto log = nvmeLogFromReply(*got);
  if (!log) return log.error();
  return parseNVMeHealthLog(*log, record);
}

Result<std::vector<uint8_t>> ataCmd(DriveDevice& dev, int64_t index, uint8_t command,
                                    uint8_t features, uint8_t cylLow, uint8_t cylHigh) {
  auto got = dev.control(smartRcvDriveData, smartCommand(index, command, features, cylLow, cylHigh),
                         smartOutSize);
  if (!got) return got.error();
  return smartReplyData(*got);
}

void fillFromIdentify(DriveDevice& dev, int64_t index, Storage& record) {
  auto id = ataCmd(dev, index, ataIdentifyCmd, 0, 0, 0);
  if (!id) return;
  if (auto rpm = identifyRotationRPM(*id)) record.rotationRPM = *rpm;
  if (std::string speed = identifySATASpeed(*id); !speed.empty()) record.interfaceSpeed = speed;
}

Error readATA(DriveDevice& dev, int64_t index, Storage& record) {
  auto data = ataCmd(dev, index, ataSmartCmd, ataReadAttributes, ataCylLow, ataCylHigh);
  if (!data) return data.error();
  auto thresholds = ataCmd(dev, index, ataSmartCmd, ataReadThresholds, ataCylLow, ataCylHigh);
  std::optional<std::span<const uint8_t>> table;
  if (thresholds) table = std::span<const uint8_t>(*thresholds);
  std::vector<ataAttr> attrs = parseATAAttributes(*data, table);
  if (attrs.empty()) return Error::make("沒有任何 SMART 屬性");
  if (record.type.empty()) record.type = "hdd";
  fillFromATA(attrs, record);
  return {};
}

std::string smartErrorMessage(DriveIO& io) {
  return io.isAdmin() ? smartUnsupportedText : needAdminText;
}

void readDriveSMART(DriveIO& io, int64_t index, Storage& record) {
  auto opened = openDrive(io, index);
  if (!opened) {
    record.error = driveUnreachableText;
    return;
  }
  // The device is closed when dev goes, on every path below.
  std::unique_ptr<DriveDevice> dev = std::move(*opened);
  driveDescription desc = describeDrive(*dev);
  if (record.name.empty()) record.name = desc.model;
  if (desc.busType == busTypeNVMe) {
    if (readNVMe(*dev, record)) record.error = smartErrorMessage(io);
    return;
  }
  fillFromIdentify(*dev, index, record);
  if (!readATA(*dev, index, record)) return;
  if (!readNVMe(*dev, record)) return;
  record.error = desc.busType == busTypeUSB ? usbEnclosureText : smartErrorMessage(io);
}

void applySMART(std::vector<Storage>& disks, const std::vector<diskHandle>& handles, DriveIO& io) {
  std::vector<std::jthread> tasks;
  size_t n = std::min(disks.size(), handles.size());
  tasks.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (handles[i].index < 0) continue;
    Storage* record = &disks[i];
    int64_t index = handles[i].index;
    auto work = [&io, index, record] { readDriveSMART(io, index, *record); };
    try {
      tasks.emplace_back(work);
    } catch (const std::system_error&) {
      work();  // no thread to be had: read this drive on the calling thread
    }
  }
  // Joining every task before returning: the records are read again only afterwards.
  tasks.clear();
}

}  // namespace fv
