// The status window's licence link writes the acknowledgements page to the
// temporary folder (and hands it to the browser).
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "screen_probe.h"
#include "ui/layout.h"

namespace fv::wintest {
namespace {

TEST(NoticesLink, ClickingTheLicenceLinkWritesTheAcknowledgementsPage) {
  namespace stdfs = std::filesystem;
  const std::string agentExe = std::string(FV_TEST_BIN_DIR) + "/src/app/FenwaiteVantrel.exe";
  wchar_t tmp[MAX_PATH + 1];
  ASSERT_GT(GetTempPathW(MAX_PATH + 1, tmp), 0u);
  const stdfs::path page =
      stdfs::path(tmp) / stdfs::u8path("Fenwaite Vantrel - 第三方元件授權.html");
  std::error_code ec;
  stdfs::remove(page, ec);

  const std::string dir = testDir("notices-link");
  stdfs::create_directories(dir + "\\fenwaite-vantrel");
  std::ofstream(dir + "\\fenwaite-vantrel\\consent", std::ios::binary)
      << "statement=2026-09-08\nreport=no\n";
  SetCursorPos(0, 0);
  ChildProcess agent = startAgent(agentExe, dir, dir + "\\stderr.log");
  ASSERT_TRUE(agent.started());
  HWND win = waitForWindow(L"FenwaiteBridgeWindow", static_cast<DWORD>(agent.pid()), 30000);
  ASSERT_TRUE(win) << "no status window";
  Sleep(800);
  EXPECT_FALSE(stdfs::exists(page));

  const Client c = clientOf(win);
  // The link "第三方授權" in the footer.
  const Rect link = specRect(mainControls(0), "hLicense");
  clickAt(c.x(link.left + link.width() / 2), c.y(link.top + link.height() / 2));
  bool written = false;
  for (int i = 0; i < 100 && !written; ++i) {
    written = stdfs::exists(page) && stdfs::file_size(page) > 20000;
    if (!written) Sleep(100);
  }
  EXPECT_TRUE(written) << "no page at " << page.string();
  std::ifstream in(page, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_NE(ss.str().find("<title>感謝 · Acknowledgements — Fenwaite Vantrel</title>"),
            std::string::npos);
  EXPECT_NE(ss.str().find("附錄 C — MIT License"), std::string::npos);

  PostMessageW(win, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(waitExit(agent, 20000), 0);
}

}  // namespace
}  // namespace fv::wintest
