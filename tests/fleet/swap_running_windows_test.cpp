// Swaps the executable of a program while it runs, then lets the new copy
// remove the backup once the old process has ended.
#include <gtest/gtest.h>
#include <windows.h>

#include "core/fs.h"
#include "core/win_util.h"
#include "fleet/update/swap.h"
#include "test_util.h"

namespace fv::fleet::update {
namespace {

using fv::fleet::testing::TempDir;

const std::string childExe = std::string(FV_TEST_BIN_DIR) + "/tests/fleet/fleet_swap_child.exe";

KernelHandle start(const std::string& exe, const std::string& args) {
  std::wstring cmd = L"\"" + wide(exe) + L"\" " + wide(args);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &si, &pi))
    return KernelHandle();
  CloseHandle(pi.hThread);
  return KernelHandle(pi.hProcess);
}

// Exit code of the process, or -1 when it did not end within the time.
long finish(const KernelHandle& p, DWORD ms = 20000) {
  if (WaitForSingleObject(p.get(), ms) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(p.get(), &code);
  return static_cast<long>(code);
}

TEST(SwapRunningTest, RunningExecutableIsSwappedAndItsBackupCleanedLater) {
  TempDir app, downloads;
  std::string target = app.file("agent.exe");
  auto program = readFile(childExe);
  ASSERT_TRUE(program.ok()) << program.error().message();
  ASSERT_FALSE(writeFile(target, *program));
  // The new version: the same program with a marker after its image.
  std::string download = downloads.file("fleet-update-1.tmp");
  ASSERT_FALSE(writeFile(download, *program + "NEW"));

  KernelHandle old = start(target, "wait \"" + app.path() + "\"");
  ASSERT_TRUE(old.valid()) << winErrorText(GetLastError());
  for (int i = 0; i < 500 && !pathExists(app.file("started")); ++i) Sleep(10);
  ASSERT_TRUE(pathExists(app.file("started")));

  Error deleted = FileSystem().remove(target);
  EXPECT_TRUE(deleted) << "a running executable cannot be deleted";

  ASSERT_FALSE(ApplyTo(download, target));
  EXPECT_EQ(*readFile(target), *program + "NEW");
  EXPECT_EQ(*readFile(target + ".old"), *program);
  EXPECT_FALSE(pathExists(download));

  // While the old process runs, its image (now the backup) cannot go.
  long early = finish(start(target, "cleanup"));
  EXPECT_EQ(early, 1) << "clean-up while the old process still runs";
  EXPECT_TRUE(pathExists(target + ".old"));

  ASSERT_FALSE(writeFile(app.file("go"), "1"));
  EXPECT_EQ(finish(old), 0);
  EXPECT_EQ(finish(start(target, "cleanup")), 0);
  EXPECT_FALSE(pathExists(target + ".old"));
  EXPECT_TRUE(pathExists(target));
}

}  // namespace
}  // namespace fv::fleet::update
