#include "inventory/storage.h"

#include "inventory/disk_health.h"
#include "inventory/helpers.h"
#include "inventory/smart.h"

namespace fv {

std::vector<Storage> buildStorage(const slowRaw& raw, DriveIO& io) {
  std::vector<Storage> disks;
  std::vector<diskHandle> handles;
  disks.reserve(raw.disks.size());
  handles.reserve(raw.disks.size());
  for (const rawDisk& d : raw.disks) {
    Storage s;
    int64_t index = parseDiskIndex(d.DeviceId);
    if (index >= 0) s.index = index;
    s.name = trimmed(d.FriendlyName);
    if (d.BusType == busTypeNVMe) {
      s.type = "nvme";
    } else if (d.MediaType == mediaTypeSSD) {
      s.type = "ssd";
    } else if (d.MediaType == mediaTypeHDD) {
      s.type = "hdd";
    }
    if (auto bytes = parseUint64(d.Size); bytes && *bytes != 0) {
      s.sizeGB = static_cast<int64_t>(divRound(*bytes, 1000000000));
    }
    s.serial = trimmed(d.SerialNumber);
    s.firmware = trimmed(d.FirmwareVersion);
    handles.push_back({index, s.serial, s.name});
    disks.push_back(std::move(s));
  }

  applySMART(disks, handles, io);

  // NVMe disks get their PCI Express link; a SATA disk's link found by the
  // script is its controller's, never shown for the disk.
  for (size_t i = 0; i < disks.size(); ++i) {
    Storage& s = disks[i];
    if (s.type != "nvme" || !s.interfaceSpeed.empty() || handles[i].index < 0) continue;
    for (const rawLink& l : raw.links) {
      if (l.index != handles[i].index) continue;
      s.interfaceSpeed = pcieLinkLabel(l.speed, l.width);
      break;
    }
  }
  return disks;
}

std::vector<Storage> buildStorage(const slowRaw& raw) { return buildStorage(raw, systemDriveIO()); }

}  // namespace fv
