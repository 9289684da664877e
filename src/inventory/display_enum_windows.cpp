// Display adapters, their monitors and modes through User32.
#include <windows.h>

#include <cstddef>

#include "inventory/device_io.h"

namespace fv {
namespace {

// DISPLAY_DEVICEW, field for field.
struct displayDevice {
  DWORD cb;
  WCHAR deviceName[32];
  WCHAR deviceString[128];
  DWORD stateFlags;
  WCHAR deviceID[128];
  WCHAR deviceKey[128];
};
static_assert(sizeof(displayDevice) == 840);
static_assert(sizeof(displayDevice) == sizeof(DISPLAY_DEVICEW));
static_assert(offsetof(displayDevice, stateFlags) == offsetof(DISPLAY_DEVICEW, StateFlags));
static_assert(offsetof(displayDevice, deviceID) == offsetof(DISPLAY_DEVICEW, DeviceID));

// DEVMODEW in its display form, field for field.
struct devMode {
  WCHAR dmDeviceName[32];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;
  WORD dmDriverExtra;
  DWORD dmFields;
  LONG dmPositionX;
  LONG dmPositionY;
  DWORD dmDisplayOrientation;
  DWORD dmDisplayFixedOutput;
  short dmColor;
  short dmDuplex;
  short dmYResolution;
  short dmTTOption;
  short dmCollate;
  WCHAR dmFormName[32];
  WORD dmLogPixels;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  DWORD dmDisplayFlags;
  DWORD dmDisplayFrequency;
  DWORD dmICMMethod;
  DWORD dmICMIntent;
  DWORD dmMediaType;
  DWORD dmDitherType;
  DWORD dmReserved1;
  DWORD dmReserved2;
  DWORD dmPanningWidth;
  DWORD dmPanningHeight;
};
static_assert(sizeof(devMode) == 220);
static_assert(sizeof(devMode) == sizeof(DEVMODEW));
static_assert(offsetof(devMode, dmSize) == offsetof(DEVMODEW, dmSize));
static_assert(offsetof(devMode, dmPelsWidth) == offsetof(DEVMODEW, dmPelsWidth));
static_assert(offsetof(devMode, dmPelsHeight) == offsetof(DEVMODEW, dmPelsHeight));
static_assert(offsetof(devMode, dmDisplayFrequency) == offsetof(DEVMODEW, dmDisplayFrequency));

std::wstring toWide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

std::u16string units(const WCHAR* p, size_t n) { return std::u16string(p, p + n); }

class WindowsDisplays : public DisplayEnumerator {
 public:
  std::optional<displayDeviceInfo> device(const std::u16string& parent, uint32_t index,
                                          uint32_t flags) override {
    displayDevice dd{};
    dd.cb = sizeof dd;
    std::wstring name = toWide(parent);
    if (!EnumDisplayDevicesW(parent.empty() ? nullptr : name.c_str(), index,
                             reinterpret_cast<DISPLAY_DEVICEW*>(&dd), flags)) {
      return std::nullopt;
    }
    return displayDeviceInfo{units(dd.deviceName, 32), dd.stateFlags, units(dd.deviceID, 128)};
  }

  std::optional<displayModeInfo> settings(const std::u16string& deviceName,
                                          uint32_t modeNumber) override {
    devMode dm{};
    dm.dmSize = sizeof dm;
    std::wstring name = toWide(deviceName);
    if (!EnumDisplaySettingsW(name.c_str(), modeNumber, reinterpret_cast<DEVMODEW*>(&dm))) {
      return std::nullopt;
    }
    return displayModeInfo{dm.dmPelsWidth, dm.dmPelsHeight, dm.dmDisplayFrequency};
  }
};

}  // namespace

DisplayEnumerator& systemDisplays() {
  static WindowsDisplays d;
  return d;
}

}  // namespace fv
