// Drive access on Windows: CreateFileW on \\.\PhysicalDriveN, DeviceIoControl
// with the storage property query and SMART receive codes, and the
// Administrators-group check of the process token.
#include <windows.h>

#include <memory>

#include "core/win_util.h"
#include "inventory/device_io.h"

namespace fv {
namespace {

// The SID of the built-in Administrators group, released with FreeSid.
struct SidFree {
  void operator()(void* sid) const { FreeSid(sid); }
};
using SidOwner = std::unique_ptr<void, SidFree>;

class WindowsDrive : public DriveDevice {
 public:
  explicit WindowsDrive(FileHandle h) : h_(std::move(h)) {}

  Result<std::vector<uint8_t>> control(uint32_t code, std::span<const uint8_t> in,
                                       size_t outSize) override {
    std::vector<uint8_t> input(in.begin(), in.end());
    std::vector<uint8_t> out(outSize, 0);
    DWORD returned = 0;
    if (!DeviceIoControl(h_.get(), code, input.data(), static_cast<DWORD>(input.size()), out.data(),
                         static_cast<DWORD>(out.size()), &returned, nullptr)) {
      DWORD err = GetLastError();
      return Error::make("DeviceIoControl: " + winErrorText(err));
    }
    out.resize(std::min<size_t>(returned, out.size()));
    return out;
  }

 private:
  FileHandle h_;
};

class WindowsDriveIO : public DriveIO {
 public:
  Result<std::unique_ptr<DriveDevice>> open(int64_t index, uint32_t access) override {
    std::wstring path = L"\\\\.\\PhysicalDrive" + std::to_wstring(index);
    FileHandle h(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr));
    if (!h.valid()) {
      DWORD err = GetLastError();
      return Error::make("CreateFileW: " + winErrorText(err));
    }
    return std::unique_ptr<DriveDevice>(std::make_unique<WindowsDrive>(std::move(h)));
  }

  bool isAdmin() override {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID raw = nullptr;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0,
                                  0, 0, 0, 0, 0, &raw)) {
      return false;
    }
    SidOwner sid(raw);
    BOOL member = FALSE;
    if (!CheckTokenMembership(nullptr, sid.get(), &member)) return false;
    return member != FALSE;
  }
};

}  // namespace

DriveIO& systemDriveIO() {
  static WindowsDriveIO io;
  return io;
}

}  // namespace fv
