// EDID decoding, monitor keys, the driver's mode lists and the display builder.
#include "inventory/displays.h"

#include <gtest/gtest.h>

#include "device_fixtures.h"
#include "fake_devices.h"
#include "inventory/edid.h"

namespace fv {
namespace {

namespace fx = fixtures;
using fakes::Adapter;
using fakes::FakeDisplays;

// LG 27GL850: 27 inches, 2560x1440, 48-144 Hz, 8 bits over DisplayPort.
fx::edidSpec monitor27() {
  return {.maker = "GSM",
          .product = 0x5B7F,
          .week = 30,
          .year = 2021,
          .input = 0xA5,
          .cmH = 60,
          .cmV = 34,
          .pixelClock10kHz = 24150,
          .hActive = 2560,
          .vActive = 1440,
          .mmH = 597,
          .mmV = 336,
          .minV = 48,
          .maxV = 144,
          .name = "LG ULTRAGEAR"};
}

// A 14-inch laptop panel (AUO B140HAN), 6 bits per colour, no range limits.
fx::edidSpec laptopPanel() {
  return {.maker = "AUO",
          .product = 0x403D,
          .week = 0,
          .year = 2019,
          .input = 0x95,
          .cmH = 31,
          .cmV = 17,
          .pixelClock10kHz = 14100,
          .hActive = 1920,
          .vActive = 1080,
          .mmH = 309,
          .mmV = 174,
          .name = "B140HAN04.0"};
}

TEST(ParseEDID, RealBlocks) {
  edidInfo e = parseEDID(fx::edidBlock(monitor27()));
  EXPECT_EQ(e.BitDepth, 8);
  EXPECT_EQ(e.MinRefreshHz, 48);
  EXPECT_EQ(e.MaxRefreshHz, 144);
  EXPECT_NEAR(e.DiagonalInch, 26.97, 0.01);

  e = parseEDID(fx::edidBlock(laptopPanel()));
  EXPECT_EQ(e.BitDepth, 6);
  EXPECT_EQ(e.MinRefreshHz, 0);
  EXPECT_NEAR(e.DiagonalInch, 13.96, 0.01);
}

TEST(ParseEDID, FieldTable) {
  struct Case {
    const char* what;
    fx::edidSpec spec;
    int bitDepth, minHz, maxHz;
  } cases[] = {
      {"digital c=2", {.input = 0xA5}, 8, 0, 0},
      {"analogue", {.input = 0x25}, 0, 0, 0},
      {"digital undefined depth", {.input = 0x80}, 0, 0, 0},
      {"digital reserved depth", {.input = 0xF0}, 0, 0, 0},
      {"16 bits", {.input = 0xE0}, 16, 0, 0},
      {"range 0-75", {.minV = 0, .maxV = 75}, 8, 0, 0},
      {"range reversed", {.minV = 100, .maxV = 60}, 8, 0, 0},
      {"range equal", {.minV = 60, .maxV = 60}, 8, 60, 60},
  };
  for (const Case& c : cases) {
    edidInfo e = parseEDID(fx::edidBlock(c.spec));
    EXPECT_EQ(e.BitDepth, c.bitDepth) << c.what;
    EXPECT_EQ(e.MinRefreshHz, c.minHz) << c.what;
    EXPECT_EQ(e.MaxRefreshHz, c.maxHz) << c.what;
  }
  // Only the first range descriptor decides.
  fx::Bytes b = fx::edidBlock({.minV = 0, .maxV = 75});
  b[90 + 3] = 0xFD;
  b[90 + 5] = 40;
  b[90 + 6] = 75;
  EXPECT_EQ(parseEDID(b).MinRefreshHz, 0);
}

TEST(ParseEDID, BadBlocksGiveNothing) {
  fx::Bytes good = fx::edidBlock(monitor27());
  fx::Bytes badHeader = good;
  badHeader[7] = 0xFF;
  fx::Bytes shortBlock(good.begin(), good.begin() + 127);
  for (const fx::Bytes& b : {badHeader, shortBlock, fx::Bytes{}}) {
    edidInfo e = parseEDID(b);
    EXPECT_EQ(e.BitDepth, 0);
    EXPECT_EQ(e.MinRefreshHz, 0);
    EXPECT_EQ(e.MaxRefreshHz, 0);
    EXPECT_EQ(e.DiagonalInch, 0);
  }
}

TEST(EdidDiagonal, MillimetresOnlyWhenTheyAgreeWithCentimetres) {
  fx::edidSpec s = monitor27();
  EXPECT_NEAR(edidDiagonalInch(fx::edidBlock(s)), 26.97, 0.01);  // from 597 x 336 mm
  s.mmH = 160;
  s.mmV = 90;  // an aspect ratio where the size belongs
  EXPECT_NEAR(edidDiagonalInch(fx::edidBlock(s)), 27.15, 0.01);  // from 60 x 34 cm
  s.mmH = 621;                                                   // 21 mm off
  s.mmV = 336;
  EXPECT_NEAR(edidDiagonalInch(fx::edidBlock(s)), 27.15, 0.01);
  s.mmH = 620;  // 20 mm off: still trusted
  EXPECT_NEAR(edidDiagonalInch(fx::edidBlock(s)), 27.76, 0.01);
  s.pixelClock10kHz = 0;  // first descriptor is no detailed timing
  EXPECT_NEAR(edidDiagonalInch(fx::edidBlock(s)), 27.15, 0.01);
  s.cmV = 0;  // projectors and TVs with no fixed size
  EXPECT_EQ(edidDiagonalInch(fx::edidBlock(s)), 0);
}

TEST(MonitorKey, WmiInstanceAndInterfacePathMeet) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"DISPLAY\\GSM5B7F\\5&1a2b3c4d&0&UID4352_0", "GSM5B7F\\5&1A2B3C4D&0&UID4352"},
      {"\\\\?\\DISPLAY#GSM5B7F#5&1a2b3c4d&0&UID4352#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}",
       "GSM5B7F\\5&1A2B3C4D&0&UID4352"},
      {"DISPLAY\\AUO403D\\4&2d6a5c3&0&UID265988_0", "AUO403D\\4&2D6A5C3&0&UID265988"},
      {"DISPLAY\\DEL4109\\A_B_0", "DEL4109\\A_B"},     // cut at the last underscore
      {"DISPLAY\\DEL4109\\_0", "DEL4109\\_0"},         // underscore at 0 is kept
      {"MONITOR\\DISPLAY\\DEL4109\\X", "DEL4109\\X"},  // first DISPLAY part
      {"DISPLAY\\DEL4109", ""},
      {"PCI\\VEN_10DE&DEV_2484", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(monitorKey(c.in), c.want) << c.in;
}

TEST(DisplayText, Helpers) {
  EXPECT_EQ(resolutionText(1920, 1080), "1920x1080");
  EXPECT_EQ(utf16ToString(std::u16string(u"\\\\.\\DISPLAY1\0garbage", 20)), "\\\\.\\DISPLAY1");
  EXPECT_EQ(utf16ToString(u"顯示器"), "顯示器");
  struct Conn {
    int64_t code;
    const char* name;
  } conns[] = {{-2, ""},
               {-1, ""},
               {0, "VGA"},
               {1, "S-Video"},
               {2, "複合視訊"},
               {3, ""},
               {4, "DVI"},
               {5, "HDMI"},
               {6, "內建螢幕"},
               {9, "SDI"},
               {10, "DisplayPort"},
               {11, "內建螢幕"},
               {0x80000000LL, "內建螢幕"},
               {15, ""}};
  for (const Conn& c : conns) EXPECT_EQ(connectionName(c.code), c.name) << c.code;
}

const char16_t* lgPath =
    u"\\\\?\\DISPLAY#GSM5B7F#5&1a2b3c4d&0&UID4352#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";
const char16_t* panelPath =
    u"\\\\?\\DISPLAY#AUO403D#4&2d6a5c3&0&UID265988#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";

FakeDisplays desk() {
  FakeDisplays d;
  d.adapters = {
      Adapter{.name = u"\\\\.\\DISPLAY1",
              .current = displayModeInfo{2560, 1440, 144},
              .modes = {{2560, 1440, 60},
                        {2560, 1440, 1},
                        {2560, 1440, 144},
                        {2560, 1440, 120},
                        {1920, 1080, 60},
                        {0, 0, 240},
                        {1920, 1080, 0}},
              .monitors = {lgPath}},
      Adapter{.name = u"\\\\.\\DISPLAY2",
              .flags = 0,  // not attached to the desktop
              .current = displayModeInfo{1920, 1080, 60},
              .monitors = {panelPath}},
      Adapter{.name = u"\\\\.\\DISPLAY3", .current = std::nullopt, .monitors = {panelPath}},
      Adapter{.name = u"\\\\.\\DISPLAY4",
              .current = displayModeInfo{0, 0, 60},
              .monitors = {panelPath}},
  };
  return d;
}

TEST(CurrentDisplayModes, AttachedAdaptersWithACurrentMode) {
  FakeDisplays d = desk();
  auto modes = currentDisplayModes(d);
  ASSERT_EQ(modes.size(), 1u);
  const displayModes& m = modes.at("GSM5B7F\\5&1A2B3C4D&0&UID4352");
  EXPECT_EQ(m.current.width, 2560);
  EXPECT_EQ(m.current.refreshHz, 144);
  EXPECT_EQ(m.maxHz, (std::map<resolutionKey, int64_t>{{{2560, 1440}, 144}, {{1920, 1080}, 60}}));
  for (uint32_t f : d.monitorFlags) EXPECT_EQ(f, eddGetDeviceInterfaceName);

  // A later monitor with the same key replaces an earlier one.
  d.adapters[1].flags = displayDeviceAttachedToDesktop;
  d.adapters[1].monitors = {lgPath};
  EXPECT_EQ(currentDisplayModes(d).at("GSM5B7F\\5&1A2B3C4D&0&UID4352").current.width, 1920);
}

rawMonitor lgMonitor() {
  return {.instance = "DISPLAY\\GSM5B7F\\5&1a2b3c4d&0&UID4352_0",
          .manufacturer = "GSM",
          .model = " 27GL850 ",
          .serial = "104NTXRB1234",
          .year = 2021,
          .week = 30,
          .cmH = 60,
          .cmV = 34,
          .conn = 10,
          .nativeW = 2560,
          .nativeH = 1440,
          .edid = fx::asInts(fx::edidBlock(monitor27()))};
}

TEST(BuildDisplays, MonitorWithDriverModes) {
  slowRaw raw;
  raw.monitors = {lgMonitor()};
  FakeDisplays d = desk();
  d.adapters[0].current = displayModeInfo{2560, 1440, 60};
  std::vector<Display> got = buildDisplays(raw, d);
  ASSERT_EQ(got.size(), 1u);
  const Display& x = got[0];
  EXPECT_EQ(x.manufacturer, "GSM");
  EXPECT_EQ(x.model, "27GL850");
  EXPECT_EQ(x.serial, "104NTXRB1234");
  EXPECT_EQ(x.sizeInch, 27);
  EXPECT_EQ(x.connection, "DisplayPort");
  EXPECT_EQ(x.manufactureYear, 2021);
  EXPECT_EQ(x.manufactureWeek, 30);
  EXPECT_EQ(x.bitDepth, 8);
  EXPECT_EQ(x.minRefreshHz, 48);
  EXPECT_EQ(x.nativeResolution, "2560x1440");
  EXPECT_EQ(x.nativeRefreshHz, 144);
  EXPECT_EQ(x.currentResolution, "2560x1440");
  EXPECT_EQ(x.currentRefreshHz, 60);
}

TEST(BuildDisplays, LaptopPanelWithoutDriverMatch) {
  slowRaw raw;
  raw.monitors = {{.instance = "DISPLAY\\AUO403D\\4&2d6a5c3&0&UID265988_0",
                   .manufacturer = "AUO",
                   .model = "",
                   .year = 1990,
                   .week = 54,
                   .cmH = 31,
                   .cmV = 17,
                   .conn = 11,
                   .nativeW = 1920,
                   .nativeH = 1080,
                   .edid = fx::asInts(fx::edidBlock(laptopPanel()))}};
  FakeDisplays none;
  // No model and no driver output: not listed.
  EXPECT_TRUE(buildDisplays(raw, none).empty());

  FakeDisplays d;
  d.adapters = {Adapter{.name = u"\\\\.\\DISPLAY1",
                        .current = displayModeInfo{1920, 1080, 60},
                        .modes = {{1920, 1080, 60}, {1920, 1080, 48}, {1280, 720, 60}},
                        .monitors = {panelPath}}};
  std::vector<Display> got = buildDisplays(raw, d);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].connection, "內建螢幕");
  EXPECT_EQ(got[0].sizeInch, 14);
  EXPECT_EQ(got[0].bitDepth, 6);
  EXPECT_FALSE(got[0].minRefreshHz);
  EXPECT_FALSE(got[0].manufactureYear);
  EXPECT_FALSE(got[0].manufactureWeek);
  EXPECT_EQ(got[0].currentResolution, "1920x1080");
  EXPECT_EQ(got[0].currentRefreshHz, 60);
  EXPECT_EQ(got[0].nativeRefreshHz, 60);
}

TEST(BuildDisplays, UnusableEdidFallsBackToCentimetres) {
  rawMonitor m = lgMonitor();
  m.cmH = 53;
  m.cmV = 30;  // 24 inches, unlike the EDID's 27
  fx::Bytes badHeader = fx::edidBlock(monitor27());
  badHeader[0] = 0x01;
  struct Case {
    const char* what;
    std::vector<int64_t> edid;
  } cases[] = {
      {"bad header", fx::asInts(badHeader)},
      {"value 256",
       [] {
         auto v = fx::asInts(fx::edidBlock(monitor27()));
         v[40] = 256;
         return v;
       }()},
      {"value -1",
       [] {
         auto v = fx::asInts(fx::edidBlock(monitor27()));
         v[127] = -1;
         return v;
       }()},
      {"no EDID", {}},
  };
  for (const Case& c : cases) {
    slowRaw raw;
    m.edid = c.edid;
    raw.monitors = {m};
    FakeDisplays none;
    std::vector<Display> got = buildDisplays(raw, none);
    ASSERT_EQ(got.size(), 1u) << c.what;
    EXPECT_EQ(got[0].sizeInch, 24) << c.what;
    EXPECT_FALSE(got[0].bitDepth) << c.what;
    EXPECT_FALSE(got[0].minRefreshHz) << c.what;
    EXPECT_EQ(got[0].currentResolution, "") << c.what;
    EXPECT_FALSE(got[0].nativeRefreshHz) << c.what;
  }
  // Without any size the field stays absent.
  slowRaw raw;
  m.edid = {};
  m.cmV = 0;
  raw.monitors = {m};
  FakeDisplays none;
  EXPECT_FALSE(buildDisplays(raw, none).at(0).sizeInch);
}

}  // namespace
}  // namespace fv
