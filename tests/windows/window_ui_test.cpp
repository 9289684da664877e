// The status window run in this process with a collector, telemetry adapter
// and updater under the test's control, so that every card state can be
// reached and checked on screen.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "collect/collector.h"
#include "core/win_util.h"
#include "fleet/update/errors.h"
#include "screen_probe.h"
#include "ui/cards.h"
#include "ui/ui.h"

namespace fv::wintest {
namespace {

constexpr wchar_t mainClass[] = L"FenwaiteBridgeWindow";
constexpr int svcPillY = pillMidY(svcRowY);
constexpr int verPillY = pillMidY(verRowY);
constexpr int svcBarY = barMidY(svcY, svcH);
constexpr int verBarY = barMidY(verY, verH);
// Where the pills may stand: after the title, before the row's button.
constexpr int svcPillL = contentLeft + 2, svcPillR = btnOpenX - 4;
constexpr int verPillL = contentLeft + 2, verPillR = btnUpdateX - 4;

class FakeAdapter : public TelemetryAdapter {
 public:
  FakeAdapter() : TelemetryAdapter("https://fleet.test") {}
  bool hasClient() const override { return true; }
  std::string installID() const override { return "a1b2-c3d4"; }
  UpdateStatus updateStatus() const override {
    std::lock_guard lock(m_);
    return st_;
  }
  checkResult checkNow(const Context& ctx) override {
    ++checks;
    // Held until the test lets it finish (or the check's deadline passes).
    while (!finish && !ctx.done()) Sleep(20);
    std::lock_guard lock(m_);
    st_.checked = true;
    st_.answered = true;
    st_.result = checkOK;
    st_.update.reset();
    return checkOK;
  }
  void setStatus(UpdateStatus s) {
    std::lock_guard lock(m_);
    st_ = std::move(s);
  }
  std::atomic<int> checks{0};
  std::atomic<bool> finish{false};

 private:
  mutable std::mutex m_;
  UpdateStatus st_;
};

class FakeUpdater : public Updater {
 public:
  FakeUpdater() : Updater(Context::background(), "", "") {}
  bool enabled() const override { return true; }
  bool begin() override {
    ++begins;
    UpdaterStatus s;
    s.phase = updateDownloading;
    s.version = "1.3.0";
    s.done = 50;
    s.total = 100;
    publish(s);
    return true;
  }
  // Changes the state and announces it the way the real updater does.
  void publish(UpdaterStatus s) {
    std::function<void()> notify;
    {
      std::lock_guard lock(mu_);
      st_ = std::move(s);
      notify = onChange_;
    }
    if (notify) notify();
  }
  std::atomic<int> begins{0};
};

slowData noSlow(const Context&) { return {}; }
fastData noFast(const Context&) { return {}; }
sensorData noSensors(const Context&) { return {}; }

// Runs the window on its own thread for the test's lifetime.
class WindowRun {
 public:
  explicit WindowRun(const App& app)
      : model_(windowModelFor(app)), thread_([this] { runUI(model_); }) {
    hwnd = waitForWindow(mainClass, GetCurrentProcessId(), 20000);
  }
  ~WindowRun() {
    if (hwnd) PostMessageW(hwnd, WM_CLOSE, 0, 0);
    thread_.join();
  }
  HWND hwnd = nullptr;

 private:
  WindowModel model_;
  std::thread thread_;
};

template <class Pred>
bool waitFor(Pred pred, int timeoutMs = 8000) {
  for (int waited = 0; waited <= timeoutMs; waited += 100) {
    if (pred()) return true;
    Sleep(100);
  }
  return false;
}

void click(const Client& c, int x, int y, int w, int h) {
  clickAt(c.x(x) + (c.x(x + w) - c.x(x)) / 2, c.y(y) + (c.y(y + h) - c.y(y)) / 2);
}

TEST(StatusWindowTest, ServicePillGoesFromLoadingToReady) {
  CollectorSources src{noSlow, noFast, noSensors};
  auto col = newCollector(src);
  App app;
  app.col = col.get();
  app.report = true;
  WindowRun run(app);
  ASSERT_TRUE(run.hwnd);
  Sleep(500);
  const Client c = clientOf(run.hwnd);

  Shot s = Shot::capture();
  saveShot(s, "ui-loading");
  EXPECT_TRUE(rowHas(s, c, svcPillY, svcPillL, svcPillR, colCautionBg)) << "讀取中 pill";
  EXPECT_TRUE(rowHas(s, c, svcBarY, contentLeft, contentRight - 1, colTrack)) << "bar track";
  EXPECT_TRUE(childWithText(run.hwnd, serviceCard(false, false).hint));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(run.hwnd, idcOpenPage)));
  // The sweeping segment moves: two captures apart differ on the bar row.
  bool moved = waitFor([&] {
    Shot a = Shot::capture();
    Sleep(120);
    Shot b = Shot::capture();
    for (int x = c.x(contentLeft); x < c.x(contentRight); ++x)
      if (a.at(x, c.y(svcBarY)) != b.at(x, c.y(svcBarY))) return true;
    return false;
  });
  EXPECT_TRUE(moved) << "the bar does not sweep";

  col->refreshSlow(Context::background());
  col->refreshFast(Context::background());
  ASSERT_TRUE(col->isReady());
  EXPECT_TRUE(waitFor([&] {
    return rowHas(Shot::capture(), c, svcPillY, svcPillL, svcPillR, colOKBg);
  })) << "已就緒 pill";
  Sleep(200);
  s = Shot::capture();
  saveShot(s, "ui-ready");
  EXPECT_FALSE(rowHas(s, c, svcBarY, contentLeft, contentRight - 1, colTrack))
      << "the bar is gone once ready";
  EXPECT_FALSE(rowHas(s, c, svcBarY, contentLeft, contentRight - 1, colAccent));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(run.hwnd, idcOpenPage)));
}

TEST(StatusWindowTest, VersionCardAndCommands) {
  CollectorSources src{noSlow, noFast, noSensors};
  auto col = newCollector(src);
  FakeAdapter tel;
  FakeUpdater upd;
  UpdateStatus offered;
  offered.checked = true;
  offered.answered = true;
  offered.update = fleet::update::Info{"1.3.0", "", "", "", false};
  tel.setStatus(offered);
  App app;
  app.col = col.get();
  app.tel = &tel;
  app.upd = &upd;
  app.report = true;
  WindowRun run(app);
  ASSERT_TRUE(run.hwnd);
  Sleep(500);
  const Client c = clientOf(run.hwnd);
  HWND update = GetDlgItem(run.hwnd, idcCheckUpdate);

  // An offer that this build can install: primary "下載並更新".
  Shot s = Shot::capture();
  saveShot(s, "ui-offer");
  EXPECT_TRUE(childWithText(run.hwnd, "有新版 1.3.0 可用。"));
  EXPECT_TRUE(rowHas(s, c, verPillY, verPillL, verPillR, colCautionBg)) << "有新版 pill";
  EXPECT_EQ(windowText(update), "下載並更新");
  EXPECT_EQ(hex(probe(s, c, btnUpdateX + 4, verRowY + btnH / 2)), hex(colAccent));

  // Install ID and copy.
  EXPECT_TRUE(childWithText(run.hwnd, "a1b2-c3d4"));
  ASSERT_TRUE(IsWindowEnabled(GetDlgItem(run.hwnd, idcCopyID)));
  click(c, btnCopyX, idRowY, btnCopyW, btnH);
  std::string clip;
  EXPECT_TRUE(waitFor([&] {
    if (!OpenClipboard(nullptr)) return false;
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
      if (auto* p = static_cast<const wchar_t*>(GlobalLock(h))) {
        clip = narrow(p);
        GlobalUnlock(h);
      }
    }
    CloseClipboard();
    return clip == "硬體識別碼: a1b2-c3d4";
  })) << clip;
  // "已複製" while the feedback runs, "複製" again after it: the centred text
  // starts further left while it is the longer one.
  auto textLeft = [&] {
    Shot s = Shot::capture();
    const Color fill = s.at(c.x(btnCopyX + 5), c.y(idRowY + 6));
    for (int x = c.x(btnCopyX + 5); x < c.x(btnCopyX + btnCopyW - 5); ++x)
      for (int y = c.y(idRowY + 6); y < c.y(idRowY + btnH - 6); ++y)
        if (s.at(x, y) != fill) return x;
    return -1;
  };
  const int copiedLeft = textLeft();
  ASSERT_GT(copiedLeft, 0) << "no text on the copy button";
  EXPECT_TRUE(waitFor([&] { return textLeft() > copiedLeft + scalePx(c.scale, 5); }, 5000))
      << "the copy button keeps showing 已複製";

  // Starting the download: a half-filled bar, a disabled "更新中…" button.
  click(c, btnUpdateX, verRowY, btnUpdateW, btnH);
  EXPECT_TRUE(waitFor([&] { return childWithText(run.hwnd, "正在下載 1.3.0… 50%"); }));
  EXPECT_EQ(upd.begins.load(), 1);
  Sleep(300);
  s = Shot::capture();
  saveShot(s, "ui-downloading");
  const int barW = contentRight - contentLeft;
  EXPECT_EQ(hex(probe(s, c, contentLeft + barW / 4, verBarY)), hex(colAccent)) << "filled half";
  EXPECT_EQ(hex(probe(s, c, contentLeft + 3 * barW / 4, verBarY)), hex(colTrack)) << "empty half";
  EXPECT_FALSE(IsWindowEnabled(update));
  EXPECT_EQ(windowText(update), "更新中…");
  EXPECT_EQ(hex(probe(s, c, btnUpdateX + 4, verRowY + btnH / 2)), hex(colCtrl));

  // A failed update with the offer gone: error pill; the button checks again.
  tel.setStatus(UpdateStatus{});
  UpdaterStatus failed;
  failed.phase = updateFailed;
  failed.err = Error::wrap("update: ", fleet::update::ErrChecksumMismatch);
  upd.publish(failed);
  EXPECT_TRUE(
      waitFor([&] { return childWithText(run.hwnd, "下載的檔案有損壞，已中止。請再試一次。"); }));
  Sleep(300);
  s = Shot::capture();
  saveShot(s, "ui-failed");
  EXPECT_TRUE(rowHas(s, c, verPillY, verPillL, verPillR, colWarnBg)) << "更新失敗 pill";
  EXPECT_TRUE(IsWindowEnabled(update));
  EXPECT_EQ(windowText(update), "檢查更新");

  click(c, btnUpdateX, verRowY, btnUpdateW, btnH);
  // While the check runs: "查詢中" with a sweeping bar, a disabled "檢查中…"
  // button, and a second request does nothing.
  EXPECT_TRUE(waitFor([&] { return windowText(update) == "檢查中…"; }));
  EXPECT_FALSE(IsWindowEnabled(update));
  EXPECT_EQ(upd.status().phase, updateIdle) << "the failure was cleared";
  EXPECT_TRUE(childWithText(run.hwnd, "正在向伺服器查詢…"));
  s = Shot::capture();
  saveShot(s, "ui-checking");
  EXPECT_TRUE(rowHas(s, c, verPillY, verPillL, verPillR, colCautionBg)) << "查詢中 pill";
  EXPECT_TRUE(rowHas(s, c, verBarY, contentLeft, contentRight - 1, colTrack)) << "sweeping bar";
  SendMessageW(run.hwnd, WM_COMMAND, MAKEWPARAM(idcCheckUpdate, BN_CLICKED),
               reinterpret_cast<LPARAM>(update));
  tel.finish = true;
  EXPECT_TRUE(waitFor([&] { return childWithText(run.hwnd, "目前是最新版。"); }));
  EXPECT_EQ(tel.checks.load(), 1) << "a second check started while one ran";
  Sleep(300);
  s = Shot::capture();
  saveShot(s, "ui-up-to-date");
  EXPECT_TRUE(rowHas(s, c, verPillY, verPillL, verPillR, colOKBg)) << "最新版 pill";
  EXPECT_TRUE(IsWindowEnabled(update));
}

TEST(StatusWindowTest, HoverMovesStraightFromOneControlToTheNext) {
  CollectorSources src{noSlow, noFast, noSensors};
  auto col = newCollector(src);
  col->refreshSlow(Context::background());
  col->refreshFast(Context::background());
  App app;
  app.col = col.get();
  app.report = true;
  WindowRun run(app);
  ASSERT_TRUE(run.hwnd);
  Sleep(500);
  const Client c = clientOf(run.hwnd);
  auto colourAt = [&](int x, int y) { return hex(probe(Shot::capture(), c, x, y)); };
  const int openMid = svcRowY + btnH / 2, updateMid = verRowY + btnH / 2;
  ASSERT_TRUE(waitFor([&] { return colourAt(btnOpenX + 4, openMid) == hex(colAccent); }));

  // Onto the primary open-page button: hot fill.
  SetCursorPos(c.x(btnOpenX + btnOpenW / 2), c.y(openMid));
  EXPECT_TRUE(waitFor([&] { return colourAt(btnOpenX + 4, openMid) == hex(colAccentHover); }))
      << colourAt(btnOpenX + 4, openMid);
  saveShot(Shot::capture(), "ui-hover-open");

  // Straight onto the secondary update button: only it is hot now.
  SetCursorPos(c.x(btnUpdateX + btnUpdateW / 2), c.y(updateMid));
  EXPECT_TRUE(waitFor([&] { return colourAt(btnUpdateX + 4, updateMid) == hex(colSubtleHover); }))
      << colourAt(btnUpdateX + 4, updateMid);
  EXPECT_TRUE(waitFor([&] { return colourAt(btnOpenX + 4, openMid) == hex(colAccent); }))
      << "the first button keeps its hot look";
  EXPECT_EQ(colourAt(btnUpdateX, updateMid), hex(colAccent)) << "hot secondary border";

  // Onto the privacy link: its text turns to the hover blue.
  const Rect link = specRect(mainControls(0), "hPrivacy");
  auto linkHot = [&] {
    Shot s = Shot::capture();
    for (int y = link.top; y < link.bottom; ++y)
      if (rowHas(s, c, y, link.left, link.right, colInfoHover)) return true;
    return false;
  };
  SetCursorPos(c.x(link.left + link.width() * 5 / 6), c.y(link.top + link.height() / 2));
  EXPECT_TRUE(waitFor(linkHot)) << "hot link colour";
  EXPECT_TRUE(waitFor([&] { return colourAt(btnUpdateX + 4, updateMid) == hex(colCard); }))
      << "the update button left its hot look";

  // Off every control: nothing stays hot.
  SetCursorPos(c.x(cardX / 4), c.y(cardX / 4));
  EXPECT_TRUE(waitFor([&] { return !linkHot(); })) << "the link keeps its hot colour";
}

}  // namespace
}  // namespace fv::wintest
