// Killing the agent from outside also ends its engine: the engine runs in the
// agent's kill-on-close job object.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/win_util.h"
#include "test_env.h"

namespace fv {
namespace {

using namespace std::chrono_literals;

TEST(EngineJob, KillingTheAgentEndsTheEngine) {
  namespace stdfs = std::filesystem;
  stdfs::path pidFile =
      stdfs::temp_directory_path() /
      ("fv-job-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  testenv::setEnv("FV_FAKE_ENGINE", "silent");
  testenv::setEnv("FV_FAKE_ENGINE_PIDFILE", pidFile.string());

  std::wstring cmd = L"\"" + wide(FV_BRIDGE_HOST) + L"\" \"" + wide(FV_FAKE_ENGINE) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                             nullptr, nullptr, &si, &pi));
  KernelHandle host(pi.hProcess), thread(pi.hThread);

  long engine = 0;
  for (int i = 0; i < 200 && engine == 0; ++i) {
    std::this_thread::sleep_for(50ms);
    std::ifstream(pidFile) >> engine;
  }
  ASSERT_NE(engine, 0) << "the engine did not start";
  EXPECT_FALSE(testenv::processGone(engine));

  TerminateProcess(host.get(), 9);
  WaitForSingleObject(host.get(), 10000);
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = testenv::processGone(engine);
    if (!gone) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(gone) << "the engine outlived the agent";
  if (!gone) {
    HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(engine));
    if (h) {
      TerminateProcess(h, 1);
      CloseHandle(h);
    }
  }
  std::error_code ec;
  stdfs::remove(pidFile, ec);
}

}  // namespace
}  // namespace fv
