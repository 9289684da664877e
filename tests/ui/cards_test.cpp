#include "ui/cards.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "fleet/update/errors.h"

namespace fv {
namespace {

TEST(ServiceCardTest, StatesInOrder) {
  struct Case {
    bool startErr, ready;
    const char* pill;
    Color fg, bg;
    barMode bar;
    bool open;
    const char* hint;
  } cases[] = {
      {true, false, "無法啟動", colWarn, colWarnBg, barNone, false,
       "這台電腦上已經有另一個 Fenwaite Vantrel 在執行。\n請先把它關掉，再重新開啟本程式。"},
      // The start error wins even if the collector says ready.
      {true, true, "無法啟動", colWarn, colWarnBg, barNone, false,
       "這台電腦上已經有另一個 Fenwaite Vantrel 在執行。\n請先把它關掉，再重新開啟本程式。"},
      {false, true, "已就緒", colOK, colOKBg, barNone, true,
       "檢測頁面現在可以讀取這台電腦的硬體資訊了。\n"
       "硬體資訊全程留在這台電腦裡；程式只回報匿名的使用次數與版本。"},
      {false, false, "讀取中", colCaution, colCautionBg, barSweep, false,
       "正在讀取這台電腦的硬體資訊，第一次需要幾秒鐘。\n讀好之後就可以到檢測頁面查看。"},
  };
  for (const auto& c : cases) {
    ServiceCard got = serviceCard(c.startErr, c.ready);
    EXPECT_EQ(got.pill, (Pill{c.pill, c.fg, c.bg})) << c.pill;
    EXPECT_EQ(got.bar, (Bar{c.bar, 0})) << c.pill;
    EXPECT_EQ(got.openEnabled, c.open) << c.pill;
    EXPECT_EQ(got.hint, c.hint);
  }
}

fleet::update::Info offer(const char* version, bool mandatory) {
  fleet::update::Info i;
  i.Version = version;
  i.Mandatory = mandatory;
  return i;
}

// Reporting on, an adapter and an updater that can install, nothing happened yet.
VersionInputs base() {
  VersionInputs in;
  in.report = true;
  in.hasAdapter = true;
  in.hasUpdater = true;
  in.canInstall = true;
  return in;
}

UpdaterStatus phase(updatePhase p, const char* version = "", int64_t done = 0, int64_t total = 0,
                    Error err = {}) {
  UpdaterStatus s;
  s.phase = p;
  s.version = version;
  s.done = done;
  s.total = total;
  s.err = err;
  return s;
}

TEST(VersionCardTest, RowsInOrder) {
  const Pill busyQuery = makePill("查詢中", PillLook::busy);
  const Pill updating = makePill("更新中", PillLook::busy);
  const Pill cannot = makePill("無法查詢", PillLook::neutral);
  struct Case {
    const char* what;
    VersionInputs in;
    Pill pill;
    Bar bar;
    const char* status;
    bool enabled;
    const char* button;
    bool primary;
  };
  std::vector<Case> cases;
  auto add = [&](const char* what, auto change, Pill pill, Bar bar, const char* status,
                 bool enabled, const char* button, bool primary = false) {
    VersionInputs in = base();
    change(in);
    cases.push_back({what, in, pill, bar, status, enabled, button, primary});
  };
  add(
      "1 checking beats a running update",
      [](VersionInputs& in) {
        in.checking = true;
        in.upd = phase(updateDownloading, "1.3.0", 1, 2);
      },
      busyQuery, {barSweep, 0}, "正在向伺服器查詢…", false, "檢查中…");
  add(
      "2 checking the version", [](VersionInputs& in) { in.upd = phase(updateChecking); }, updating,
      {barSweep, 0}, "正在確認版本…", false, "更新中…");
  add(
      "3 download, total unknown",
      [](VersionInputs& in) { in.upd = phase(updateDownloading, "1.3.0", 3670016, 0); }, updating,
      {barSweep, 0}, "正在下載 1.3.0… 3.5 MB", false, "更新中…");
  add(
      "3 download, total known",
      [](VersionInputs& in) { in.upd = phase(updateDownloading, "1.3.0", 42, 100); }, updating,
      {barFraction, 0.42}, "正在下載 1.3.0… 42%", false, "更新中…");
  add(
      "3 download past its total",
      [](VersionInputs& in) { in.upd = phase(updateDownloading, "1.3.0", 150, 100); }, updating,
      {barFraction, 1.5}, "正在下載 1.3.0… 100%", false, "更新中…");
  add(
      "4 installing", [](VersionInputs& in) { in.upd = phase(updateInstalling, "1.3.0"); },
      updating, {barSweep, 0}, "正在安裝 1.3.0…", false, "更新中…");
  add(
      "5 restarting", [](VersionInputs& in) { in.upd = phase(updateRestarting, "1.3.0"); },
      updating, {barSweep, 0}, "更新完成，正在重新啟動…", false, "更新中…");
  add(
      "6 failed, wins over an offer",
      [](VersionInputs& in) {
        in.upd = phase(updateFailed, "1.3.0", 0, 0,
                       Error::wrap("update: ", fleet::update::ErrChecksumMismatch));
        in.tel.update = offer("1.3.0", false);
      },
      makePill("更新失敗", PillLook::error), {}, "下載的檔案有損壞，已中止。請再試一次。", true,
      "下載並更新", true);
  add(
      "7 mandatory offer, can install",
      [](VersionInputs& in) { in.tel.update = offer("1.3.0", true); },
      makePill("必須更新", PillLook::error), {}, "有新版 1.3.0，必須更新。", true, "下載並更新",
      true);
  add(
      "7 mandatory offer, cannot install",
      [](VersionInputs& in) {
        in.canInstall = false;
        in.tel.update = offer("1.3.0", true);
      },
      makePill("必須更新", PillLook::error), {}, "有新版 1.3.0，必須更新，請到檢測頁面下載。", true,
      "檢查更新");
  add(
      "8 offer", [](VersionInputs& in) { in.tel.update = offer("1.4.1", false); },
      makePill("有新版", PillLook::busy), {}, "有新版 1.4.1 可用。", true, "下載並更新", true);
  add(
      "8 offer without an updater",
      [](VersionInputs& in) {
        in.hasUpdater = false;
        in.tel.update = offer("1.4.1", false);
      },
      makePill("有新版", PillLook::busy), {}, "有新版 1.4.1 可用，請到檢測頁面下載。", true,
      "檢查更新");
  add(
      "9 first report pending", [](VersionInputs& in) { in.pending = true; }, busyQuery,
      {barSweep, 0}, "正在向伺服器查詢…", true, "檢查更新");
  add(
      "10 reporting off", [](VersionInputs& in) { in.report = false; }, cannot, {},
      "未啟用回報，請到檢測頁面查看是否有新版。", false, "檢查更新");
  add(
      "10 reporting off, no adapter",
      [](VersionInputs& in) {
        in.report = false;
        in.hasAdapter = false;
      },
      cannot, {}, "未啟用回報，請到檢測頁面查看是否有新版。", false, "檢查更新");
  add(
      "11 nothing completed", [](VersionInputs&) {}, Pill{}, {}, "", true, "檢查更新");
  add(
      "11 no adapter at all", [](VersionInputs& in) { in.hasAdapter = false; }, Pill{}, {}, "",
      true, "檢查更新");
  add(
      "12 up to date",
      [](VersionInputs& in) {
        in.tel.checked = true;
        in.tel.answered = true;
      },
      makePill("最新版", PillLook::good), {}, "目前是最新版。", true, "檢查更新");
  add(
      "13 delivered without an update answer", [](VersionInputs& in) { in.tel.checked = true; },
      cannot, {}, "無法查詢更新，請到檢測頁面確認最新版本。", true, "檢查更新");
  add(
      "14 reporting closed by the server",
      [](VersionInputs& in) {
        in.tel.checked = true;
        in.tel.result = checkDisabled;
      },
      cannot, {}, "目前無法查詢更新。", true, "檢查更新");
  add(
      "15 unreachable",
      [](VersionInputs& in) {
        in.tel.checked = true;
        in.tel.answered = true;
        in.tel.result = checkUnreachable;
      },
      cannot, {}, "連不上更新伺服器，請稍後再試。", true, "檢查更新");

  for (const auto& c : cases) {
    VersionCard got = versionCard(c.in);
    EXPECT_EQ(got.pill, c.pill) << c.what << ": " << got.pill.text;
    EXPECT_EQ(got.bar.mode, c.bar.mode) << c.what;
    EXPECT_DOUBLE_EQ(got.bar.frac, c.bar.frac) << c.what;
    EXPECT_EQ(got.status, c.status) << c.what;
    EXPECT_EQ(got.buttonEnabled, c.enabled) << c.what;
    EXPECT_EQ(got.buttonText, c.button) << c.what;
    EXPECT_EQ(got.buttonPrimary, c.primary) << c.what;
    EXPECT_EQ(downloadAvailable(c.in), c.primary) << c.what;
    EXPECT_EQ(updateButtonText(c.in), c.button) << c.what;
  }
}

class FakeAdapter : public TelemetryAdapter {
 public:
  FakeAdapter() : TelemetryAdapter("https://fleet.test") {}
  bool hasClient() const override { return !id.empty(); }
  std::string installID() const override { return id; }
  UpdateStatus updateStatus() const override { return st; }
  bool checkPending() const override { return pending; }
  checkResult checkNow(const Context&) override {
    ++checks;
    return checkOK;
  }
  void notifyWindow() {
    std::function<void()> fn;
    {
      std::lock_guard lock(mu_);
      fn = onUpdateChange_;
    }
    if (fn) fn();
  }

  std::string id;
  UpdateStatus st;
  bool pending = false;
  int checks = 0;
};

class FakeUpdater : public Updater {
 public:
  explicit FakeUpdater(bool canInstall)
      : Updater(Context::background(), "", ""), canInstall_(canInstall) {}
  bool enabled() const override { return canInstall_; }
  bool begin() override {
    ++begins;
    return true;
  }
  void setStatus(UpdaterStatus s) {
    std::lock_guard lock(mu_);
    st_ = std::move(s);
  }

  int begins = 0;

 private:
  bool canInstall_;
};

TEST(VersionInputsTest, ReadFromTheAppEveryTime) {
  App app;
  app.report = true;
  EXPECT_FALSE(readVersionInputs(windowModelFor(app), false).hasAdapter);
  EXPECT_FALSE(readVersionInputs(windowModelFor(app), false).hasUpdater);

  FakeAdapter tel;
  FakeUpdater upd(true);
  app.tel = &tel;
  app.upd = &upd;
  tel.st.update = offer("2.0.0", false);
  tel.pending = true;
  upd.setStatus(phase(updateInstalling, "2.0.0"));

  VersionInputs in = readVersionInputs(windowModelFor(app), true);
  EXPECT_TRUE(in.checking);
  EXPECT_TRUE(in.report);
  EXPECT_TRUE(in.hasAdapter && in.hasUpdater && in.canInstall && in.pending);
  ASSERT_TRUE(in.tel.update);
  EXPECT_EQ(in.tel.update->Version, "2.0.0");
  EXPECT_EQ(in.upd.phase, updateInstalling);
  EXPECT_TRUE(updaterBusy(in));

  // A later change is seen at the next read, nothing is cached.
  upd.setStatus(phase(updateIdle));
  EXPECT_TRUE(downloadAvailable(readVersionInputs(windowModelFor(app), false)));
  EXPECT_EQ(versionCard(readVersionInputs(windowModelFor(app), false)).buttonText, "下載並更新");
}

TEST(WindowModelTest, CommandsAndChangeNotesReachTheProgram) {
  App app;
  app.page = "https://page.test/";
  app.report = true;
  WindowModel none = windowModelFor(app);
  EXPECT_EQ(none.page, "https://page.test/");
  // Without an adapter or updater the window has nothing to check, install or hear.
  EXPECT_FALSE(none.checkNow || none.beginUpdate || none.onUpdateChange || none.serviceReady);

  FakeAdapter tel;
  FakeUpdater upd(true);
  app.tel = &tel;
  app.upd = &upd;
  WindowModel m = windowModelFor(app);
  m.checkNow(Context::background());
  EXPECT_EQ(tel.checks, 1);
  EXPECT_TRUE(m.beginUpdate());
  EXPECT_EQ(upd.begins, 1);

  // A failed update is cleared by the reset the window does before a check.
  UpdaterStatus failed = phase(updateFailed);
  failed.err = errRelaunch;
  upd.setStatus(failed);
  EXPECT_FALSE(m.updaterBusy());
  m.resetUpdater();
  EXPECT_EQ(m.updaterStatus().phase, updateIdle);

  // One registration hears both the adapter and the updater.
  int notes = 0;
  m.onUpdateChange([&notes] { ++notes; });
  tel.notifyWindow();
  upd.setProgress(512, 1024);
  EXPECT_EQ(notes, 2);
}

TEST(InstallIDLineTest, IDOrWhyThereIsNone) {
  EXPECT_EQ(installIDLine("3f2a-77", true), "3f2a-77");
  EXPECT_EQ(installIDLine("3f2a-77", false), "3f2a-77");
  EXPECT_EQ(installIDLine("", false), "未啟用回報，這台電腦沒有識別碼");
  EXPECT_EQ(installIDLine("", true), "無（本次未回報）");

  App app;
  app.report = true;
  EXPECT_EQ(installIDLine(windowModelFor(app)), "無（本次未回報）");
  FakeAdapter tel;
  tel.id = "a1b2c3";
  app.tel = &tel;
  EXPECT_EQ(installIDLine(windowModelFor(app)), "a1b2c3");
}

}  // namespace
}  // namespace fv
