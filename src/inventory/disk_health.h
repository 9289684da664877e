// Disk health over device I/O: each drive is opened directly and asked for its
// identity, then for the NVMe health log or the ATA SMART tables.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "inventory/device_io.h"
#include "inventory/smart.h"
#include "report/types.h"

namespace fv {

inline constexpr const char* driveUnreachableText = "無法存取這顆硬碟，讀不到健康度";
inline constexpr const char* usbEnclosureText = "這顆硬碟接在外接盒上，外接盒不支援讀取健康度資訊";
inline constexpr const char* smartUnsupportedText =
    "無法讀取這顆硬碟的 S.M.A.R.T. 資訊，可能是磁碟陣列卡或主控不支援";
inline constexpr const char* needAdminText = "需要系統管理員權限才能讀取硬碟健康度";

// What the health reader needs to open one drive, parallel to the Storage list.
struct diskHandle {
  int64_t index = -1;  // disk number; -1 when the DeviceId is not a number
  std::string serial;
  std::string name;
};

// Reads every drive whose index is 0 or more, each on its own thread, and
// returns when all are done. Records of skipped drives stay as they were.
void applySMART(std::vector<Storage>& disks, const std::vector<diskHandle>& handles, DriveIO& io);

// One drive: fills the record's health fields or its error text.
void readDriveSMART(DriveIO& io, int64_t index, Storage& record);

Result<std::unique_ptr<DriveDevice>> openDrive(DriveIO& io, int64_t index);
driveDescription describeDrive(DriveDevice& dev);
Error readNVMe(DriveDevice& dev, Storage& record);
Result<std::vector<uint8_t>> ataCmd(DriveDevice& dev, int64_t index, uint8_t command,
                                    uint8_t features, uint8_t cylLow, uint8_t cylHigh);
Error readATA(DriveDevice& dev, int64_t index, Storage& record);
void fillFromIdentify(DriveDevice& dev, int64_t index, Storage& record);
std::string smartErrorMessage(DriveIO& io);

}  // namespace fv
