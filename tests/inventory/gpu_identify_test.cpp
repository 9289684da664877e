#include "inventory/gpu_identify.h"

#include <gtest/gtest.h>

namespace fv {
namespace {

TEST(GpuIdentify, TablesHaveAllRows) {
  EXPECT_EQ(gpuBoardVendorCount(), 47u);
  EXPECT_EQ(gpuChipVendorCount(), 3u);
}

TEST(GpuIdentify, Model) {
  const std::pair<std::string, std::string> cases[] = {
      {"NVIDIA  GeForce RTX 3060", "GeForce RTX 3060"},
      {"AMD Radeon RX 7800 XT", "Radeon RX 7800 XT"},
      {"Intel(R) UHD Graphics 770", "UHD Graphics 770"},
      {"Intel Arc A770 Graphics", "Arc A770 Graphics"},
      {"ATI Radeon HD 5450", "Radeon HD 5450"},
      {"Advanced Micro Devices, Inc. Radeon 780M", "Radeon 780M"},
      {"nvidia geforce gtx 1650", "geforce gtx 1650"},  // prefix case ignored
      {"  NVIDIA\tGeForce   GT 710 ", "GeForce GT 710"},
      // Only the first matching prefix is cut.
      {"AMD ATI Radeon", "ATI Radeon"},
      // A name that is just a prefix (without its space) stays.
      {"NVIDIA", "NVIDIA"},
      {"Intel(R)", "Intel(R)"},
      {"NVIDIA ", "NVIDIA"},
      {"Microsoft Basic Display Adapter", "Microsoft Basic Display Adapter"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(gpuModel(in), want) << "[" << in << "]";
}

TEST(GpuIdentify, PciHexField) {
  struct Case {
    std::string id, marker;
    size_t n;
    std::string want;
  };
  const Case cases[] = {
      {"PCI\\VEN_10DE&DEV_2484&SUBSYS_146210DE&REV_A1\\4&1", "ven_", 4, "10de"},
      {"PCI\\VEN_10DE&DEV_2484&SUBSYS_146210DE&REV_A1\\4&1", "subsys_", 8, "146210de"},
      {"pci\\ven_8086&dev_a780", "ven_", 4, "8086"},
      {"PCI\\VEN_10DE&DEV_2484&SUBSYS_1462", "subsys_", 8, ""},          // ends early
      {"PCI\\VEN_10DE&DEV_2484&SUBSYS_1462G0DE&REV", "subsys_", 8, ""},  // non-hex digit
      {"PCI\\VEN_10&DEV_2484", "ven_", 4, ""},
      {"PCI\\DEV_2484", "ven_", 4, ""},
      {"", "ven_", 4, ""},
      // The first occurrence counts, even when a later one would parse.
      {"VEN_ZZZZ&VEN_10DE", "ven_", 4, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(pciHexField(c.id, c.marker, c.n), c.want) << c.id;
}

TEST(GpuIdentify, SubsystemVendorAndBoardBrand) {
  struct Case {
    std::string id, vendor, brand;
  };
  const Case cases[] = {
      {"PCI\\VEN_10DE&DEV_2484&SUBSYS_146210DE&REV_A1", "10de", "NVIDIA"},
      {"PCI\\VEN_10DE&DEV_2786&SUBSYS_88C31043&REV_A1", "1043", "ASUS"},
      {"PCI\\VEN_1002&DEV_747E&SUBSYS_E4481DA2&REV_C8", "1da2", "Sapphire"},
      {"PCI\\VEN_1002&DEV_73DF&SUBSYS_50011EAE", "1eae", "XFX"},
      {"PCI\\VEN_1002&DEV_73DF&SUBSYS_00001682", "1682", "XFX"},
      {"PCI\\VEN_10DE&DEV_2520&SUBSYS_0A7117AF", "17af", "HIS"},
      {"PCI\\VEN_8086&DEV_A7A0&SUBSYS_0001F111", "f111", "Framework"},
      {"PCI\\VEN_10DE&DEV_2786&SUBSYS_12345678&REV_A1", "5678", ""},  // not in the table
      {"PCI\\VEN_10DE&DEV_2786&SUBSYS_00000000&REV_A1", "", ""},
      {"PCI\\VEN_10DE&DEV_2786&SUBSYS_1234FFFF&REV_A1", "", ""},
      {"PCI\\VEN_10DE&DEV_2786&SUBSYS_88C3104&REV_A1", "", ""},  // a non-hex within 8
      {"PCI\\VEN_10DE&DEV_2786&SUBSYS_88C3", "", ""},
      {"PCI\\VEN_10DE&DEV_2786", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gpuSubsystemVendor(c.id), c.vendor) << c.id;
    EXPECT_EQ(gpuBoardBrand(c.id), c.brand) << c.id;
  }
}

TEST(GpuIdentify, ChipAndCpuVendors) {
  const std::pair<std::string, std::string> chips[] = {
      {"PCI\\VEN_8086&DEV_A780", "Intel"},
      {"PCI\\VEN_1002&DEV_164E", "AMD"},
      {"pci\\ven_10de&dev_2786", "NVIDIA"},
      {"PCI\\VEN_1414&DEV_008C", ""},  // Microsoft Basic Render
      {"ROOT\\BasicDisplay\\0000", ""},
      {"", ""},
  };
  for (const auto& [id, want] : chips) EXPECT_EQ(gpuChipVendor(id), want) << id;

  const std::pair<std::string, std::string> cpus[] = {
      {"13th Gen Intel(R) Core(TM) i7-13700K", "Intel"},
      {"AMD Ryzen 9 7950X 16-Core Processor", "AMD"},
      {"Ryzen 5 5600", "AMD"},
      {"ATHLON 3000G", "AMD"},
      {"intel amd hybrid", "Intel"},  // intel is tested first
      {"AMD INTEL", "Intel"},
      {"Qualcomm Snapdragon X Elite", ""},
      {"", ""},
  };
  for (const auto& [name, want] : cpus) EXPECT_EQ(cpuChipVendor(name), want) << name;
}

}  // namespace
}  // namespace fv
