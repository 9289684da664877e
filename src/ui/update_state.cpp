#include "ui/update_state.h"

#include <cstdio>

#include "core/context.h"
#include "fleet/update/errors.h"

namespace fv {

const Error errRelaunch = Error::sentinel("新版已就位但無法啟動");

std::string updateFailureText(const Error& err) {
  using namespace fleet::update;
  if (err.is(errRelaunch)) return "新版已安裝，請關閉後重新開啟程式。";
  if (err.is(ErrSignatureMismatch)) return "更新檔簽章不符，已中止。請到檢測頁面下載。";
  if (err.is(ErrChecksumMismatch)) return "下載的檔案有損壞，已中止。請再試一次。";
  if (err.is(ErrURLExpired)) return "下載連結已過期，請再按一次「檢查更新」。";
  if (err.is(ErrWithdrawn)) return "這個版本已被撤回，請再按一次「檢查更新」。";
  if (err.is(ErrTooLarge)) return "更新檔大得不合理，已中止。請到檢測頁面下載。";
  if (err.is(ErrDeadlineExceeded)) return "下載逾時，請再試一次。";
  return "更新失敗，請到檢測頁面下載。";
}

std::string progressLabel(int64_t done, int64_t total) {
  char buf[64];
  if (total <= 0) {
    std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(done) / 1048576.0);
    return buf;
  }
  int64_t pct = done * 100 / total;
  if (pct > 100) pct = 100;
  return std::to_string(pct) + "%";
}

}  // namespace fv
