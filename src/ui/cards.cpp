#include "ui/cards.h"

namespace fv {

Pill makePill(std::string text, PillLook look) {
  switch (look) {
    case PillLook::busy:
      return {std::move(text), colCaution, colCautionBg};
    case PillLook::good:
      return {std::move(text), colOK, colOKBg};
    case PillLook::error:
      return {std::move(text), colWarn, colWarnBg};
    case PillLook::neutral:
      return {std::move(text), colDim, colNeutralBg};
  }
  return {};
}

ServiceCard serviceCard(bool startErr, bool ready) {
  ServiceCard c;
  if (startErr) {
    c.pill = makePill("無法啟動", PillLook::error);
    c.hint = "這台電腦上已經有另一個 Fenwaite Vantrel 在執行。\n請先把它關掉，再重新開啟本程式。";
    c.openEnabled = false;
  } else if (ready) {
    c.pill = makePill("已就緒", PillLook::good);
    c.hint =
        "檢測頁面現在可以讀取這台電腦的硬體資訊了。\n"
        "硬體資訊全程留在這台電腦裡；程式只回報匿名的使用次數與版本。";
    c.openEnabled = true;
  } else {
    c.pill = makePill("讀取中", PillLook::busy);
    c.bar = {barSweep, 0};
    c.hint = "正在讀取這台電腦的硬體資訊，第一次需要幾秒鐘。\n讀好之後就可以到檢測頁面查看。";
    c.openEnabled = false;
  }
  return c;
}

VersionInputs readVersionInputs(const WindowModel& model, bool checking) {
  VersionInputs in;
  in.checking = checking;
  in.report = model.report;
  if (model.updateStatus) {
    in.hasAdapter = true;
    in.tel = model.updateStatus();
    in.pending = model.checkPending && model.checkPending();
  }
  if (model.updaterStatus) {
    in.hasUpdater = true;
    in.upd = model.updaterStatus();
    in.canInstall = model.canInstall && model.canInstall();
  }
  return in;
}

bool updaterBusy(const VersionInputs& in) {
  return in.hasUpdater && in.upd.phase != updateIdle && in.upd.phase != updateFailed;
}

bool downloadAvailable(const VersionInputs& in) {
  return in.hasAdapter && in.hasUpdater && in.canInstall && in.tel.update.has_value();
}

std::string updateButtonText(const VersionInputs& in) {
  if (in.checking) return "檢查中…";
  if (updaterBusy(in)) return "更新中…";
  if (downloadAvailable(in)) return "下載並更新";
  return "檢查更新";
}

namespace {

void chooseRow(const VersionInputs& in, VersionCard& c) {
  const std::string querying = "正在向伺服器查詢…";
  if (in.checking) {
    c.pill = makePill("查詢中", PillLook::busy);
    c.bar = {barSweep, 0};
    c.status = querying;
    return;
  }
  const updatePhase phase = in.hasUpdater ? in.upd.phase : updateIdle;
  const std::string& installing = in.upd.version;
  switch (phase) {
    case updateChecking:
      c.pill = makePill("更新中", PillLook::busy);
      c.bar = {barSweep, 0};
      c.status = "正在確認版本…";
      return;
    case updateDownloading:
      c.pill = makePill("更新中", PillLook::busy);
      if (in.upd.total > 0) {
        c.bar = {barFraction, static_cast<double>(in.upd.done) / static_cast<double>(in.upd.total)};
      } else {
        c.bar = {barSweep, 0};
      }
      c.status = "正在下載 " + installing + "… " + progressLabel(in.upd.done, in.upd.total);
      return;
    case updateInstalling:
      c.pill = makePill("更新中", PillLook::busy);
      c.bar = {barSweep, 0};
      c.status = "正在安裝 " + installing + "…";
      return;
    case updateRestarting:
      c.pill = makePill("更新中", PillLook::busy);
      c.bar = {barSweep, 0};
      c.status = "更新完成，正在重新啟動…";
      return;
    case updateFailed:
      c.pill = makePill("更新失敗", PillLook::error);
      c.status = updateFailureText(in.upd.err);
      return;
    case updateIdle:
      break;
  }
  if (!in.hasAdapter) {
    // No offer, nothing pending, nothing completed.
    if (!in.report) {
      c.pill = makePill("無法查詢", PillLook::neutral);
      c.status = "未啟用回報，請到檢測頁面查看是否有新版。";
    }
    return;
  }
  const std::string ending = in.canInstall && in.hasUpdater ? "。" : "，請到檢測頁面下載。";
  if (in.tel.update) {
    const std::string& offered = in.tel.update->Version;
    if (in.tel.update->Mandatory) {
      c.pill = makePill("必須更新", PillLook::error);
      c.status = "有新版 " + offered + "，必須更新" + ending;
    } else {
      c.pill = makePill("有新版", PillLook::busy);
      c.status = "有新版 " + offered + " 可用" + ending;
    }
    return;
  }
  if (in.pending) {
    c.pill = makePill("查詢中", PillLook::busy);
    c.bar = {barSweep, 0};
    c.status = querying;
    return;
  }
  if (!in.report) {
    c.pill = makePill("無法查詢", PillLook::neutral);
    c.status = "未啟用回報，請到檢測頁面查看是否有新版。";
    return;
  }
  if (!in.tel.checked) return;
  switch (in.tel.result) {
    case checkOK:
      if (in.tel.answered) {
        c.pill = makePill("最新版", PillLook::good);
        c.status = "目前是最新版。";
      } else {
        c.pill = makePill("無法查詢", PillLook::neutral);
        c.status = "無法查詢更新，請到檢測頁面確認最新版本。";
      }
      return;
    case checkDisabled:
      c.pill = makePill("無法查詢", PillLook::neutral);
      c.status = "目前無法查詢更新。";
      return;
    case checkUnreachable:
      break;
  }
  c.pill = makePill("無法查詢", PillLook::neutral);
  c.status = "連不上更新伺服器，請稍後再試。";
}

}  // namespace

VersionCard versionCard(const VersionInputs& in) {
  VersionCard c;
  chooseRow(in, c);
  c.buttonEnabled = !in.checking && !updaterBusy(in) && in.report;
  c.buttonText = updateButtonText(in);
  c.buttonPrimary = downloadAvailable(in);
  return c;
}

std::string installIDLine(const std::string& installID, bool report) {
  if (!installID.empty()) return installID;
  if (!report) return "未啟用回報，這台電腦沒有識別碼";
  return "無（本次未回報）";
}

std::string installIDLine(const WindowModel& model) {
  return installIDLine(model.installID ? model.installID() : std::string(), model.report);
}

}  // namespace fv
