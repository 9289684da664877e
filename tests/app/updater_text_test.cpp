#include <gtest/gtest.h>

#include "app/self_updater.h"
#include "app/telemetry_adapter.h"
#include "fleet/update/errors.h"

namespace fv {
namespace {

TEST(Updater, ProgressLabels) {
  const std::tuple<int64_t, int64_t, std::string> cases[] = {
      {0, 0, "0.0 MB"},     {104858, 0, "0.1 MB"}, {1572864, -1, "1.5 MB"}, {999, 1000, "99%"},
      {1000, 1000, "100%"}, {5000, 1000, "100%"},  {0, 1000, "0%"},
  };
  for (const auto& [done, total, want] : cases)
    EXPECT_EQ(progressLabel(done, total), want) << done << "/" << total;
}

TEST(Updater, FailureTextsMatchByIdentityThroughWrapping) {
  using namespace fleet::update;
  const std::pair<Error, std::string> cases[] = {
      {Error::withCause("新版已就位但無法啟動：x", errRelaunch),
       "新版已安裝，請關閉後重新開啟程式。"},
      {Error::wrap("fetch: ", ErrSignatureMismatch), "更新檔簽章不符，已中止。請到檢測頁面下載。"},
      {ErrChecksumMismatch, "下載的檔案有損壞，已中止。請再試一次。"},
      {ErrURLExpired, "下載連結已過期，請再按一次「檢查更新」。"},
      {ErrWithdrawn, "這個版本已被撤回，請再按一次「檢查更新」。"},
      {ErrTooLarge, "更新檔大得不合理，已中止。請到檢測頁面下載。"},
      {Error::wrap("update: download interrupted: ", ErrDeadlineExceeded),
       "下載逾時，請再試一次。"},
      {Error::make("update: sha256 mismatch"), "更新失敗，請到檢測頁面下載。"},
  };
  for (const auto& [err, want] : cases) EXPECT_EQ(updateFailureText(err), want) << err.message();
}

TEST(Updater, WithoutFetcherNothingStarts) {
  auto u = newUpdater(Context::background(), "");
  EXPECT_FALSE(u->enabled());
  EXPECT_FALSE(u->begin());
  EXPECT_FALSE(u->busy());
  EXPECT_EQ(u->status().phase, updateIdle);
}

TEST(Telemetry, AdapterWithoutClient) {
  auto t = newTelemetryDisabled("https://fleet.example");
  EXPECT_EQ(t->server(), "https://fleet.example");
  EXPECT_EQ(t->installID(), "");
  EXPECT_FALSE(t->checkPending());
  EXPECT_EQ(t->checkNow(Context::background()), checkUnreachable);
  UpdateStatus st = t->updateStatus();
  EXPECT_FALSE(st.checked) << "a check without a client records nothing";
  EXPECT_FALSE(st.update);
  EXPECT_EQ(st.result, checkOK);
  UpdateCheck c = t->updateCheck(Context::background());
  EXPECT_FALSE(c.worked);
}

}  // namespace
}  // namespace fv
