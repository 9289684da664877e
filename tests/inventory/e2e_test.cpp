// End to end: a stand-in powershell.exe prints recorded script documents, the
// collector runs the real slow and fast queries, and the encoded report is
// compared with a golden file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "collect/collector.h"
#include "core/fs.h"
#include "inventory/disk_health.h"
#include "inventory/inventory.h"
#include "report/encode.h"
#include "test_env.h"

namespace fv {
namespace {

namespace fs = std::filesystem;

std::string fixture(const std::string& name) {
  return std::string(FV_FIXTURES_DIR) + "/inventory/" + name;
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class InventoryEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fake_.install("fv-e2e-ps-"); }
  static void TearDownTestSuite() { fake_.undo(); }

  static inline testenv::FakePowerShell fake_;
};

// The report the collector serves after one refresh of each kind.
std::string collectReport(const std::string& machine) {
  testenv::setEnv("FV_FAKE_PS", "inventory");
  testenv::setEnv("FV_FAKE_PS_SLOW", fixture(machine + "_slow.json"));
  testenv::setEnv("FV_FAKE_PS_FAST", fixture(machine + "_fast.json"));
  CollectorSources src;
  src.slow = readSlow;
  src.fast = readFast;
  src.sensors = [](const Context&) { return sensorData{}; };
  Collector col(src);
  Context ctx = Context::background();
  col.refreshSlow(ctx);
  col.refreshFast(ctx);
  std::string json = encodeReport(col.report());
  // The assembly time is the one value that differs between runs.
  json =
      std::regex_replace(json, std::regex("\"collected_at\":\"[^\"]*\""), "\"collected_at\":\"*\"");
  // The disks are read from the machine the test runs on: which of the
  // unreadable-health texts a disk gets depends on it (none opens on Linux
  // without a replay folder; wine opens some and answers no health query).
  return std::regex_replace(json,
                            std::regex("\"error\":\"(" + std::string(driveUnreachableText) + "|" +
                                       smartUnsupportedText + "|" + needAdminText + ")\""),
                            "\"error\":\"*\"");
}

// FV_UPDATE_GOLDEN=1 rewrites the golden file instead (review the result by hand).
void expectGolden(const std::string& machine) {
  std::string got = collectReport(machine);
  std::string golden = fixture(machine + "_report.json");
  if (!getEnv("FV_UPDATE_GOLDEN").empty()) std::ofstream(golden, std::ios::binary) << got;
  EXPECT_EQ(got, readText(golden));
}

TEST_F(InventoryEndToEnd, DesktopReportMatchesGolden) { expectGolden("desktop"); }

TEST_F(InventoryEndToEnd, LaptopReportMatchesGolden) { expectGolden("laptop"); }

TEST_F(InventoryEndToEnd, HangingPowerShellIsKilledAndReportedAsSlowFailure) {
  fs::path pidFile = fake_.dir / "hang.pid";
  testenv::setEnv("FV_FAKE_PS", "sleep");
  testenv::setEnv("FV_FAKE_PS_PIDFILE", pidFile.string());
  // A short limit through the context instead of the script's 30 s: the
  // caller's deadline ends the run the same way, as a failed query.
  auto [ctx, cancel] = Context::withTimeout(Context::background(), std::chrono::seconds(5));
  auto started = Clock::now();
  slowData d = readSlow(ctx);
  EXPECT_LT(Clock::now() - started, slowTimeout);
  ASSERT_TRUE(d.system && d.memory);
  EXPECT_EQ(d.system->error, slowQueryFailedText);
  EXPECT_EQ(d.memory->error, slowQueryFailedText);
  EXPECT_FALSE(d.cpu);
  long pid = 0;
  std::ifstream(pidFile) >> pid;
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(testenv::processGone(pid));
}

}  // namespace
}  // namespace fv
