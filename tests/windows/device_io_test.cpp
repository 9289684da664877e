// The Windows drive and display layers against what wine offers: a drive
// that is not there, and the X display's adapter with its current mode.
#include <windows.h>
// shlobj.h needs windows.h first.
#include <gtest/gtest.h>
#include <shlobj.h>

#include "inventory/device_io.h"
#include "inventory/disk_health.h"
#include "inventory/displays.h"

namespace fv {
namespace {

TEST(WindowsDriveIO, MissingDriveCannotBeOpened) {
  for (uint32_t access : {accessReadWrite, accessRead, accessNone}) {
    EXPECT_FALSE(systemDriveIO().open(97, access)) << access;
  }
  Storage s;
  s.name = "kept";
  readDriveSMART(systemDriveIO(), 97, s);
  EXPECT_EQ(s.error, "無法存取這顆硬碟，讀不到健康度");
  EXPECT_EQ(s.name, "kept");
  EXPECT_FALSE(s.smart);
}

TEST(WindowsDriveIO, AdministratorCheckAgreesWithTheShell) {
  EXPECT_EQ(systemDriveIO().isAdmin(), IsUserAnAdmin() != FALSE);
}

TEST(WindowsDisplays, FindsTheAttachedAdapterAndItsCurrentMode) {
  DisplayEnumerator& e = systemDisplays();
  int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  ASSERT_GT(width, 0) << "no display: run under the virtual X server";
  bool found = false;
  for (uint32_t i = 0; auto a = e.device(u"", i, 0); ++i) {
    EXPECT_EQ(a->deviceName.size(), 32u);  // the whole fixed array
    if (!(a->stateFlags & displayDeviceAttachedToDesktop)) continue;
    std::string name = utf16ToString(a->deviceName);
    EXPECT_EQ(name.rfind("\\\\.\\DISPLAY", 0), 0u) << name;
    std::u16string n = a->deviceName.substr(0, a->deviceName.find(u'\0'));
    auto cur = e.settings(n, enumCurrentSettings);
    ASSERT_TRUE(cur) << name;
    if (cur->width == static_cast<uint32_t>(width) &&
        cur->height == static_cast<uint32_t>(height)) {
      found = true;
      // The driver lists the current resolution among its modes (wine lists
      // them at frequency 0, the hardware default, which carries no rate).
      bool listed = false;
      for (uint32_t k = 0; auto m = e.settings(n, k); ++k) {
        listed = listed || (m->width == cur->width && m->height == cur->height);
      }
      EXPECT_TRUE(listed) << name;
    }
  }
  EXPECT_TRUE(found) << "no attached adapter at " << width << "x" << height;

  // The whole flow: the adapter's monitor, keyed by its interface path, with
  // the adapter's current mode.
  auto modes = currentDisplayModes(e);
  bool keyed = false;
  for (const auto& [key, m] : modes) {
    EXPECT_NE(key.find('\\'), std::string::npos) << key;
    keyed = keyed || (m.current.width == width && m.current.height == height);
  }
  EXPECT_TRUE(keyed) << modes.size() << " monitors found";
}

}  // namespace
}  // namespace fv
