// The real program under wine and a virtual display: the consent dialog and
// the status window checked by pixel probes at their layout coordinates, by
// their control texts, and by what the program leaves behind (record, exit status).
#include <gtest/gtest.h>
#include <windows.h>
#include <winsock2.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fv_version.h"
#include "screen_probe.h"
#include "ui/cards.h"

namespace fv::wintest {
namespace {

const std::string agentExe = std::string(FV_TEST_BIN_DIR) + "/src/app/FenwaiteVantrel.exe";
constexpr wchar_t consentClass[] = L"FenwaiteConsentWindow";
constexpr wchar_t mainClass[] = L"FenwaiteBridgeWindow";
constexpr int windowWait = 30000;
constexpr int exitWait = 20000;

std::string recordPath(const std::string& dataDir) {
  return dataDir + "\\fenwaite-vantrel\\consent";
}

std::vector<std::string> readLines(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<std::string> lines;
  if (!f) return lines;
  std::stringstream ss;
  ss << f.rdbuf();
  std::string all = ss.str(), line;
  size_t start = 0;
  for (size_t nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(all.substr(start, nl - start));
  if (start < all.size()) lines.push_back(all.substr(start) + "<no line feed>");
  return lines;
}

void writeRecord(const std::string& dataDir, bool report) {
  std::filesystem::create_directories(dataDir + "\\fenwaite-vantrel");
  std::ofstream f(recordPath(dataDir), std::ios::binary);
  f << "statement=2026-09-08\nreport=" << (report ? "yes" : "no") << "\n";
}

// Centre of a control given by its unscaled client rectangle.
POINT centre(const Client& c, int x, int y, int w, int h) {
  return {c.x(x) + (c.x(x + w) - c.x(x)) / 2, c.y(y) + (c.y(y + h) - c.y(y)) / 2};
}

void clickControl(const Client& c, int x, int y, int w, int h) {
  POINT p = centre(c, x, y, w, h);
  clickAt(p.x, p.y);
}

bool areaHas(const Shot& s, const Client& c, Rect r, Color want) {
  for (int y = r.top; y < r.bottom; ++y)
    if (rowHas(s, c, y, r.left, r.right, want)) return true;
  return false;
}

// Pill rows: the pill's middle line, between the title and the button.
constexpr int svcPillY = pillMidY(svcRowY);
constexpr int verPillY = pillMidY(verRowY);
constexpr int svcPillL = contentLeft + 2, svcPillR = btnOpenX - 4;
constexpr int verPillL = contentLeft + 2, verPillR = btnUpdateX - 4;
// Probes keep this distance from the edges of the area they look at.
constexpr int inset = 5;

// Waits until the service pill shows the fill colour; returns the last capture.
Shot waitForServicePill(const Client& c, Color fill, int timeoutMs, bool& seen) {
  Shot s = Shot::capture();
  for (int waited = 0; waited <= timeoutMs; waited += 250) {
    s = Shot::capture();
    if ((seen = rowHas(s, c, svcPillY, svcPillL, svcPillR, fill))) return s;
    Sleep(250);
  }
  return s;
}

void expectProbe(const Shot& s, const Client& c, int x, int y, Color want, const char* what) {
  EXPECT_EQ(hex(probe(s, c, x, y)), hex(want)) << what << " at (" << x << ", " << y << ")";
}

// The parts both windows share and the status window's fixed layer.
void expectStatusWindowLayer(const Shot& s, const Client& c) {
  expectProbe(s, c, inset, inset, colAccent, "header band");
  expectProbe(s, c, clientW - inset, headerH - 4, colAccent, "header band");
  EXPECT_TRUE(areaHas(s, c, specRect(mainControls(0), "hTitle"), colOnAccent))
      << "white title on the header";
  for (auto [y, h] : {std::pair{idY, idH}, {svcY, svcH}, {verY, verH}}) {
    expectProbe(s, c, cardX + inset, y + 3, colCard, "card fill");
    expectProbe(s, c, cardX, y + h / 2, colBorder, "card left border");
    EXPECT_EQ(hex(s.at(c.xBefore(cardX + cardW), c.y(y + h / 2))), hex(colBorder))
        << "card right border";
    expectProbe(s, c, cardX / 2, y + h / 2, colBg, "window background");
  }
  expectProbe(s, c, clientW / 4, footerY, colBorder, "separator line");
  expectProbe(s, c, clientW / 4, footerY + 1, colBg, "below the separator");
  expectProbe(s, c, clientW / 2, (idY + idH + svcY) / 2, colBg, "gap between cards");
}

class AgentWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(agentExe)) << agentExe;
    // Away from where the windows open, so that no button starts out hot.
    SetCursorPos(0, 0);
  }
};

TEST_F(AgentWindowTest, ConsentDialogThenAgreeWritesRecordAndOpensStatusWindow) {
  const std::string dir = testDir("agree");
  ChildProcess agent = startAgent(agentExe, dir, dir + "\\stderr.log");
  ASSERT_TRUE(agent.started());
  HWND dlg = waitForWindow(consentClass, static_cast<DWORD>(agent.pid()), windowWait);
  ASSERT_TRUE(dlg) << "no consent dialog";
  EXPECT_EQ(windowText(dlg), "Fenwaite Vantrel");
  Sleep(800);

  // Centred on the screen.
  RECT wr;
  GetWindowRect(dlg, &wr);
  Point want = centredOn(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                         wr.right - wr.left, wr.bottom - wr.top);
  EXPECT_EQ(wr.left, want.x);
  EXPECT_EQ(wr.top, want.y);
  RECT cr;
  GetClientRect(dlg, &cr);
  const Client c = clientOf(dlg);
  EXPECT_EQ(cr.right, scalePx(c.scale, consentW));
  EXPECT_EQ(cr.bottom, scalePx(c.scale, consentH));

  Shot s = Shot::capture();
  saveShot(s, "consent-dialog");
  expectProbe(s, c, inset, inset, colAccent, "header band");
  expectProbe(s, c, consentW - inset, headerH - 4, colAccent, "header band");
  EXPECT_TRUE(areaHas(s, c, specRect(consentControls(), "hTitle"), colOnAccent))
      << "white title on the header";
  const int firstBottom = cardTopY + cCardH, secondBottom = cBoxY + cBoxH;
  expectProbe(s, c, cardX + inset, cardTopY + 3, colCard, "first card");
  expectProbe(s, c, cardX + cardW - 2 * inset, firstBottom - 6, colCard, "first card");
  expectProbe(s, c, cardX, cardTopY + cCardH / 2, colBorder, "first card border");
  expectProbe(s, c, cardX + cardW - 1, cardTopY + cCardH / 2, colBorder, "first card border");
  expectProbe(s, c, consentW / 2, (firstBottom + cBoxY) / 2, colBg, "between the cards");
  expectProbe(s, c, cardX + inset, cBoxY + 4, colCard, "second card");
  expectProbe(s, c, cardX, cBoxY + cBoxH * 3 / 4, colBorder, "second card border");
  expectProbe(s, c, cardX / 2, (secondBottom + cRowY) / 2, colBg, "below the cards");
  // Agree: primary, focused (white ring inset by 3). Decline: secondary.
  expectProbe(s, c, cAgreeX + 1, cRowY + btnH / 2, colAccent, "agree button fill");
  expectProbe(s, c, cAgreeX + 3, cRowY + btnH / 2, colOnAccent, "agree button focus ring");
  expectProbe(s, c, cAgreeX + 8, cRowY + btnH / 2, colAccent, "agree button fill inside the ring");
  expectProbe(s, c, cDeclineX, cRowY + btnH / 2, colCtrlBorder, "decline button border");
  expectProbe(s, c, cDeclineX + 6, cRowY + btnH / 2, colCard, "decline button fill");
  expectProbe(s, c, cDeclineX - 1, cRowY + btnH / 2, colBg, "beside the decline button");
  EXPECT_TRUE(areaHas(s, c, specRect(consentControls(), "hLink"), colInfo)) << "blue privacy link";

  HWND box = GetDlgItem(dlg, idcReportOK);
  ASSERT_TRUE(box);
  EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED) << "reporting is ticked by default";

  clickControl(c, cAgreeX, cRowY, cAgreeW, btnH);
  HWND win = waitForWindow(mainClass, static_cast<DWORD>(agent.pid()), windowWait);
  ASSERT_TRUE(win) << "no status window after agreeing";
  EXPECT_FALSE(IsWindow(dlg)) << "the dialog is gone";

  auto lines = readLines(recordPath(dir));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "statement=2026-09-08");
  EXPECT_EQ(lines[1], "report=yes");
  EXPECT_EQ(lines[2], std::string("app=") + programVersion);
  EXPECT_EQ(lines[3].rfind("at=20", 0), 0u) << lines[3];

  const Client m = clientOf(win);
  GetClientRect(win, &cr);
  EXPECT_EQ(cr.right, scalePx(m.scale, clientW));
  EXPECT_EQ(cr.bottom, scalePx(m.scale, clientH));
  Shot first = Shot::capture();
  saveShot(first, "status-first-paint");
  bool ready = false;
  Shot st = waitForServicePill(m, colOKBg, 15000, ready);
  saveShot(st, "status-ready");
  EXPECT_TRUE(ready) << "service pill never turned to 已就緒";
  expectStatusWindowLayer(st, m);
  EXPECT_TRUE(childWithText(win, serviceCard(false, true).hint)) << "ready hint";
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(win, idcOpenPage)));
  // Reporting on: the install ID made for this run is shown and can be copied.
  auto id = readLines(dir + "\\fenwaite-vantrel\\install-id");
  ASSERT_EQ(id.size(), 1u);
  EXPECT_TRUE(childWithText(win, installIDLine(id[0], true))) << id[0];
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(win, idcCopyID)));
  // The open-page button is primary.
  expectProbe(st, m, btnOpenX + 1, svcRowY + btnH / 2, colAccent, "open-page button");
  EXPECT_TRUE(childWithText(win, versionLabel));

  PostMessageW(win, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(waitExit(agent, exitWait), 0);
}

TEST_F(AgentWindowTest, UntickedReportingWritesNoAndShowsTheNoIDState) {
  const std::string dir = testDir("agree-no-report");
  ChildProcess agent = startAgent(agentExe, dir, dir + "\\stderr.log");
  ASSERT_TRUE(agent.started());
  HWND dlg = waitForWindow(consentClass, static_cast<DWORD>(agent.pid()), windowWait);
  ASSERT_TRUE(dlg);
  Sleep(500);
  const Client c = clientOf(dlg);
  // Tab from the agree button wraps to the check box, then reaches decline,
  // which then shows its accent ring while agree loses its white one.
  SetForegroundWindow(dlg);
  Sleep(200);
  pressKey(VK_TAB);
  Sleep(150);
  pressKey(VK_TAB);
  Sleep(400);
  Shot tabbed = Shot::capture();
  saveShot(tabbed, "consent-decline-focused");
  expectProbe(tabbed, c, cDeclineX + 3, cRowY + btnH / 2, colAccent, "decline focus ring");
  expectProbe(tabbed, c, cDeclineX + 6, cRowY + btnH / 2, colCard, "decline fill inside the ring");
  expectProbe(tabbed, c, cAgreeX + 3, cRowY + btnH / 2, colAccent, "agree without its ring");
  // The check mark sits at the top left of the multi-line check box.
  clickAt(c.x(cChkX + 6), c.y(cChkY + 9));
  Sleep(300);
  EXPECT_EQ(SendMessageW(GetDlgItem(dlg, idcReportOK), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  saveShot(Shot::capture(), "consent-unticked");
  clickControl(c, cAgreeX, cRowY, cAgreeW, btnH);

  HWND win = waitForWindow(mainClass, static_cast<DWORD>(agent.pid()), windowWait);
  ASSERT_TRUE(win);
  auto lines = readLines(recordPath(dir));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "report=no");

  const Client m = clientOf(win);
  bool ready = false;
  Shot st = waitForServicePill(m, colOKBg, 15000, ready);
  Sleep(300);
  st = Shot::capture();
  saveShot(st, "status-report-off");
  EXPECT_TRUE(ready);
  expectStatusWindowLayer(st, m);
  EXPECT_TRUE(childWithText(win, "未啟用回報，這台電腦沒有識別碼"));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(win, idcCopyID)));
  expectProbe(st, m, btnCopyX, idRowY + btnH / 2, colCtrlBorder, "disabled copy button border");
  expectProbe(st, m, btnCopyX + 4, idRowY + btnH / 2, colCtrl, "disabled copy button fill");
  // Version card: neutral "無法查詢" and a disabled update button.
  EXPECT_TRUE(childWithText(win, "未啟用回報，請到檢測頁面查看是否有新版。"));
  EXPECT_TRUE(rowHas(st, m, verPillY, verPillL, verPillR, colNeutralBg)) << "neutral version pill";
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(win, idcCheckUpdate)));
  expectProbe(st, m, btnUpdateX + 4, verRowY + btnH / 2, colCtrl, "disabled update button");
  // No bar on either card once ready.
  expectProbe(st, m, clientW / 4, barMidY(svcY, svcH), colCard, "no service bar");

  // A second instance takes over: the first closes and exits 0.
  ChildProcess second = startAgent(agentExe, dir, dir + "\\stderr2.log");
  ASSERT_TRUE(second.started());
  EXPECT_EQ(waitExit(agent, exitWait), 0) << "the first instance did not quit";
  HWND win2 = waitForWindow(mainClass, static_cast<DWORD>(second.pid()), windowWait);
  ASSERT_TRUE(win2) << "the second instance shows no window";
  saveShot(Shot::capture(), "status-after-takeover");
  PostMessageW(win2, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(waitExit(second, exitWait), 0);
}

// At 144 dots per inch everything scales by 1.5: the client area, the
// painted layer and the controls.
TEST_F(AgentWindowTest, StatusWindowScalesAt144Dpi) {
  constexpr double scale = 1.5;
  const std::string dir = testDir("dpi-144");
  writeRecord(dir, false);
  ChildProcess agent;
  HWND win = nullptr;
  {
    // Until the window is up: the program reads the setting when it starts.
    SystemDpi dpi(144);
    ASSERT_TRUE(dpi.ok());
    agent = startAgent(agentExe, dir, dir + "\\stderr.log");
    ASSERT_TRUE(agent.started());
    win = waitForWindow(mainClass, static_cast<DWORD>(agent.pid()), windowWait);
  }
  ASSERT_TRUE(win) << "no status window";
  RECT cr;
  GetClientRect(win, &cr);
  EXPECT_EQ(cr.right, scalePx(scale, clientW));
  EXPECT_EQ(cr.bottom, scalePx(scale, clientH));

  Client m = clientOf(win);
  m.scale = scale;
  bool ready = false;
  Shot st = waitForServicePill(m, colOKBg, 15000, ready);
  // The buttons repaint after the pill has changed.
  Sleep(500);
  st = Shot::capture();
  saveShot(st, "status-144dpi");
  EXPECT_TRUE(ready) << "service pill never turned to 已就緒";
  expectStatusWindowLayer(st, m);
  expectProbe(st, m, btnOpenX + 1, svcRowY + btnH / 2, colAccent, "open-page button");
  expectProbe(st, m, btnUpdateX + inset, verRowY + btnH / 2, colCtrl, "disabled update button");
  RECT button;
  GetWindowRect(GetDlgItem(win, idcOpenPage), &button);
  EXPECT_EQ(button.left, m.x(btnOpenX));
  EXPECT_EQ(button.right - button.left, scalePx(scale, btnOpenW));

  PostMessageW(win, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(waitExit(agent, exitWait), 0);
}

TEST_F(AgentWindowTest, DeclineEscAndCloseBoxEndWithoutRecord) {
  enum How { decline, esc, closeBox };
  for (How how : {decline, esc, closeBox}) {
    SCOPED_TRACE(how);
    const std::string dir = testDir("decline-" + std::to_string(how));
    ChildProcess agent = startAgent(agentExe, dir, dir + "\\stderr.log");
    ASSERT_TRUE(agent.started());
    HWND dlg = waitForWindow(consentClass, static_cast<DWORD>(agent.pid()), windowWait);
    ASSERT_TRUE(dlg);
    Sleep(500);
    const Client c = clientOf(dlg);
    switch (how) {
      case decline:
        clickControl(c, cDeclineX, cRowY, cDeclineW, btnH);
        break;
      case esc:
        SetForegroundWindow(dlg);
        Sleep(200);
        pressKey(VK_ESCAPE);
        break;
      case closeBox:
        PostMessageW(dlg, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    }
    EXPECT_EQ(waitExit(agent, exitWait), 0);
    EXPECT_FALSE(std::filesystem::exists(recordPath(dir)));
  }
}

TEST_F(AgentWindowTest, PortHeldByAnotherProgramShowsCannotStart) {
  WSADATA wsa;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(47821);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // When something else already holds the port the outcome is the same.
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) listen(s, 4);

  const std::string dir = testDir("port-taken");
  writeRecord(dir, false);
  ChildProcess agent = startAgent(agentExe, dir, dir + "\\stderr.log");
  ASSERT_TRUE(agent.started());
  HWND win = waitForWindow(mainClass, static_cast<DWORD>(agent.pid()), windowWait);
  ASSERT_TRUE(win) << "no status window";
  const Client m = clientOf(win);
  bool failed = false;
  Shot st = waitForServicePill(m, colWarnBg, 10000, failed);
  saveShot(st, "status-cannot-start");
  EXPECT_TRUE(failed) << "service pill is not in the error colours";
  expectStatusWindowLayer(st, m);
  EXPECT_TRUE(childWithText(win, serviceCard(true, false).hint));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(win, idcOpenPage)));
  expectProbe(st, m, btnOpenX + 4, svcRowY + btnH / 2, colCtrl, "disabled open-page button");

  PostMessageW(win, WM_CLOSE, 0, 0);
  EXPECT_EQ(waitExit(agent, exitWait), 0);
  closesocket(s);
  WSACleanup();
}

}  // namespace
}  // namespace fv::wintest
