// Swaps the executable of a program while it runs, then lets the new copy
// remove the backup once the old process has ended.
#include <gtest/gtest.h>
#include <windows.h>

#include "core/fs.h"
#include "core/win_util.h"
#include "fleet/update/swap.h"
#include "test_support.h"

namespace fv::fleet::update {
namespace {

using fv::testsupport::ChildProcess;
using fv::testsupport::TempDir;

const std::string childExe = std::string(FV_TEST_BIN_DIR) + "/tests/fleet/fleet_swap_child.exe";

ChildProcess start(const std::string& exe, std::vector<std::string> args) {
  fv::testsupport::ChildOptions options;
  options.args = std::move(args);
  return ChildProcess::start(exe, options);
}

// Exit code of the process, or -1 when it did not end within the time.
long finish(ChildProcess p) { return p.wait(std::chrono::seconds(20)).value_or(-1); }

TEST(SwapRunningTest, RunningExecutableIsSwappedAndItsBackupCleanedLater) {
  TempDir app, downloads;
  std::string target = app.file("agent.exe");
  auto program = readFile(childExe);
  ASSERT_TRUE(program.ok()) << program.error().message();
  ASSERT_FALSE(writeFile(target, *program));
  // The new version: the same program with a marker after its image.
  std::string download = downloads.file("fleet-update-1.tmp");
  ASSERT_FALSE(writeFile(download, *program + "NEW"));

  ChildProcess old = start(target, {"wait", app.path()});
  ASSERT_TRUE(old.started()) << winErrorText(GetLastError());
  for (int i = 0; i < 500 && !pathExists(app.file("started")); ++i) Sleep(10);
  ASSERT_TRUE(pathExists(app.file("started")));

  Error deleted = FileSystem().remove(target);
  EXPECT_TRUE(deleted) << "a running executable cannot be deleted";

  ASSERT_FALSE(ApplyTo(download, target));
  EXPECT_EQ(*readFile(target), *program + "NEW");
  EXPECT_EQ(*readFile(target + ".old"), *program);
  EXPECT_FALSE(pathExists(download));

  // While the old process runs, its image (now the backup) cannot go.
  long early = finish(start(target, {"cleanup"}));
  EXPECT_EQ(early, 1) << "clean-up while the old process still runs";
  EXPECT_TRUE(pathExists(target + ".old"));

  ASSERT_FALSE(writeFile(app.file("go"), "1"));
  EXPECT_EQ(finish(std::move(old)), 0);
  EXPECT_EQ(finish(start(target, {"cleanup"})), 0);
  EXPECT_FALSE(pathExists(target + ".old"));
  EXPECT_TRUE(pathExists(target));
}

}  // namespace
}  // namespace fv::fleet::update
