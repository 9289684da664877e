// Text and number helpers and the CPU socket identification.
#include "inventory/helpers.h"

#include <gtest/gtest.h>

#include "inventory/cpu_socket.h"

namespace fv {
namespace {

TEST(ParseUint64, AcceptsOnlyTrimmedDigitsThatFit) {
  struct Case {
    const char* in;
    std::optional<uint64_t> want;
  } cases[] = {
      {"0", 0},
      {" 999653638144\r\n", 999653638144ULL},
      {"\xE3\x80\x80"
       "42\xC2\xA0",
       42},  // ideographic and no-break spaces are trimmed
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {"1 2", std::nullopt},
      {"12a", std::nullopt},
      {"1.5", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseUint64(c.in), c.want) << "'" << c.in << "'";
}

TEST(ParseDiskIndex, ReadsSignedDecimalOrGivesMinusOne) {
  struct Case {
    const char* in;
    int64_t want;
  } cases[] = {{"0", 0},   {" 3 ", 3}, {"+2", 2},
               {"-4", -4}, {"", -1},   {"x1", -1},
               {"1x", -1}, {"-", -1},  {"99999999999999999999", -1}};
  for (const auto& c : cases) EXPECT_EQ(parseDiskIndex(c.in), c.want) << "'" << c.in << "'";
}

TEST(SmallHelpers, PickFirstUsableValues) {
  EXPECT_EQ(firstNonEmpty({"  ", "\tDIMM A1 ", "B"}), "DIMM A1");
  EXPECT_EQ(firstNonEmpty({"", " "}), "");
  EXPECT_EQ(firstPositive({0, -3, 3200, 2666}), 3200);
  EXPECT_EQ(firstPositive({0, 0}), 0);
  EXPECT_EQ(normalizePNPID("  pci\\ven_10de&dev_2484\\4&1a2b\n"), "PCI\\VEN_10DE&DEV_2484\\4&1A2B");
}

TEST(CleanVendor, CutsOneLongestSuffix) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"ASUSTeK COMPUTER INC.", "ASUSTeK"},
      {"Micro-Star International Co., Ltd.", "Micro-Star"},
      {"Gigabyte Technology Co., Ltd.", "Gigabyte"},
      {"Foo Co., Ltd. Inc.", "Foo Co., Ltd."},  // one suffix only
      {"  Dell Inc.  ", "Dell"},
      {"LENOVO", "LENOVO"},
      {"Acme co., ltd.", "Acme co., ltd."},  // exact case only
      {"Inc.", "Inc."},                      // the leading space is part of the suffix
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanVendor(c.in), c.want) << c.in;
}

TEST(LinkLabels, PcieAndNetworkSpeeds) {
  EXPECT_EQ(pcieLinkLabel(4, 16), "PCIe 4.0 x16");
  EXPECT_EQ(pcieLinkLabel(1, 1), "PCIe 1.0 x1");
  EXPECT_EQ(pcieLinkLabel(6, 32), "PCIe 6.0 x32");
  for (auto [s, w] : {std::pair{0, 16}, {7, 16}, {4, 0}, {4, 33}, {4, 64}, {-1, 4}})
    EXPECT_EQ(pcieLinkLabel(s, w), "") << s << " x" << w;

  struct Case {
    uint64_t bps;
    const char* want;
  } cases[] = {{0, ""},
               {100000000, "100 Mbps"},
               {999999999, "999 Mbps"},
               {1000000000, "1 Gbps"},
               {2500000000, "2.5 Gbps"},
               {10000000000, "10 Gbps"},
               {25000000000, "25 Gbps"},
               {100000000000000, "100000 Gbps"}};
  for (const auto& c : cases) EXPECT_EQ(formatLinkSpeed(c.bps), c.want) << c.bps;
}

TEST(WifiGeneration, HighestKnownRadioWins) {
  EXPECT_EQ(wifiGeneration({"802.11a", "802.11ac", "802.11n"}), "Wi-Fi 5");
  EXPECT_EQ(wifiGeneration({" 802.11AX ", "802.11n"}), "Wi-Fi 6");
  EXPECT_EQ(wifiGeneration({"802.11be"}), "Wi-Fi 7");
  EXPECT_EQ(wifiGeneration({"802.11a", "802.11g", "802.11b"}), "");
  EXPECT_EQ(wifiGeneration({}), "");
}

TEST(Rounding, HalvesGoAwayFromZero) {
  EXPECT_EQ(divRound(1610612736, 1073741824), 2u);  // 1.5 GiB
  EXPECT_EQ(divRound(999653638144, 1073741824), 931u);
  EXPECT_EQ(divRound(1000204886016, 1000000000), 1000u);
  EXPECT_EQ(divRound(UINT64_MAX, 2), uint64_t{1} << 63);
  EXPECT_EQ(roundHalfAway(90.5), 91);
  EXPECT_EQ(roundHalfAway(-2.5), -3);
}

TEST(CpuSocket, FromModelName) {
  struct Case {
    const char* name;
    const char* want;
  } cases[] = {
      {"Intel(R) Core(TM) i7-8700K CPU @ 3.70GHz", "LGA1151"},
      {"Intel(R) Core(TM) i9-10980XE CPU @ 3.00GHz", "LGA2066"},
      {"Intel(R) Core(TM) i7-3820 CPU @ 3.60GHz", "LGA2011"},
      {"Intel(R) Core(TM) i7-5820K CPU", "LGA2011-3"},
      {"12th Gen Intel(R) Core(TM) i5-12400F", "LGA1700"},
      {"13th Gen Intel(R) Core(TM) i9-14900KS", "LGA1700"},
      {"Intel(R) Core(TM) i5-2500K CPU @ 3.30GHz", "LGA1155"},
      {"Intel(R) Core(TM) i7-4790 CPU", "LGA1150"},
      {"Intel(R) Core(TM) i5-10400 CPU", "LGA1200"},
      {"11th Gen Intel(R) Core(TM) i7-1165G7 @ 2.80GHz", ""},
      {"Intel(R) Core(TM) i7-920 CPU", ""},  // three digits: no Core pattern
      {"Intel(R) Core(TM) Ultra 7 265K", "LGA1851"},
      {"Intel(R) Core(TM) Ultra 5 225", "LGA1851"},
      {"Intel(R) Core(TM) Ultra 7 155H", ""},
      {"Intel(R) Core(TM) Ultra 9 285HX", ""},
      {"AMD Ryzen 7 5800X3D 8-Core Processor", "AM4"},
      {"AMD Ryzen 9 7950X 16-Core Processor", "AM5"},
      {"AMD Ryzen 5 PRO 4650G with Radeon Graphics", "AM4"},
      {"AMD Ryzen 7 7840HS w/ Radeon 780M Graphics", ""},
      {"AMD Ryzen 5 6600H", ""},
      {"AMD Ryzen 3 1200", "AM4"},
      {"AMD Ryzen Threadripper 3970X 32-Core Processor", "sTRX4"},
      {"AMD Ryzen Threadripper PRO 3995WX 64-Cores", "sWRX8"},
      {"AMD Ryzen Threadripper PRO 5975WX", "sWRX8"},
      {"AMD Ryzen Threadripper 3990", ""},
      {"AMD Ryzen Threadripper 7980X", "sTR5"},
      {"AMD Ryzen Threadripper 2950X", "TR4"},
      {"AMD Athlon 3000G", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(socketFromModel(c.name), c.want) << c.name;
}

TEST(CpuSocket, FallsBackToUpgradeCodeThenDesignation) {
  // The model decides alone when it names a socket.
  EXPECT_EQ(cpuSocket("AMD Ryzen 9 7950X", "AM4", 49), "AM5");
  // A mobile model defers to the upgrade code, then to the designation.
  EXPECT_EQ(cpuSocket("Intel(R) Core(TM) i7-1165G7", "U3E1", 36), "LGA1155");
  EXPECT_EQ(cpuSocket("Intel(R) Core(TM) i7-1165G7", "Socket AM4", 2), "AM4");
  EXPECT_EQ(cpuSocket("Intel(R) Core(TM) i7-1165G7", "U3E1", 81), "");
  EXPECT_EQ(socketFromUpgradeCode(15), "Socket 478");
  EXPECT_EQ(socketFromUpgradeCode(64), "LGA1700");
  EXPECT_EQ(socketFromUpgradeCode(80), "LGA7529");
  EXPECT_EQ(socketFromUpgradeCode(14), "");

  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"Socket AM4", "AM4"},
      {"LGA 1151", "LGA1151"},
      {" lga 1700 ", "lga1700"},
      {"SOCKET LGA2011-3", "LGA2011-3"},
      {"AM3+", "AM3+"},
      {"sTRX4", "sTRX4"},
      {"FP6", "FP6"},
      {"CPU 1", ""},
      {"U3E1", ""},
      {"LGA1700 Socket", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(socketFromDesignation(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace fv
