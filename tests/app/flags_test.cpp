#include "app/flags.h"

#include <gtest/gtest.h>

namespace fv {
namespace {

struct FlagCase {
  std::vector<std::string> args;
  bool devDefault;
  FlagParse::Outcome outcome;
  bool dev;
  std::string fleet;
  bool askConsent;
  std::string errorStart;  // first line of the error text
};

TEST(Flags, Table) {
  const FlagCase cases[] = {
      {{}, false, FlagParse::ok, false, "", false, ""},
      {{}, true, FlagParse::ok, true, "", false, ""},
      {{"-dev"}, false, FlagParse::ok, true, "", false, ""},
      {{"--dev"}, false, FlagParse::ok, true, "", false, ""},
      {{"-dev=false"}, true, FlagParse::ok, false, "", false, ""},
      {{"--dev=true"}, false, FlagParse::ok, true, "", false, ""},
      {{"-dev", "false"}, true, FlagParse::ok, true, "", false, ""},  // a bool takes no next arg
      {{"-fleet", "http://h:1"}, false, FlagParse::ok, false, "http://h:1", false, ""},
      {{"--fleet=http://h:1/x=y"}, false, FlagParse::ok, false, "http://h:1/x=y", false, ""},
      {{"-fleet="}, false, FlagParse::ok, false, "", false, ""},
      {{"-ask-consent", "-fleet", "u"}, false, FlagParse::ok, false, "u", true, ""},
      {{"-h"}, false, FlagParse::help, false, "", false, ""},
      {{"--help"}, false, FlagParse::help, false, "", false, ""},
      {{"-help"}, false, FlagParse::help, false, "", false, ""},
      {{"-bogus"}, false, FlagParse::error, false, "", false,
       "flag provided but not defined: -bogus"},
      {{"-dev=maybe"}, false, FlagParse::error, false, "", false,
       "invalid boolean value \"maybe\" for -dev"},
      {{"-fleet"}, false, FlagParse::error, false, "", false, "flag needs an argument: -fleet"},
      {{"---dev"}, false, FlagParse::error, false, "", false, "bad flag syntax: ---dev"},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    FlagParse r = parseFlags(c.args, c.devDefault);
    EXPECT_EQ(r.outcome, c.outcome) << label;
    if (c.outcome == FlagParse::ok) {
      EXPECT_EQ(r.flags.dev, c.dev) << label;
      EXPECT_EQ(r.flags.fleet, c.fleet) << label;
      EXPECT_EQ(r.flags.askConsent, c.askConsent) << label;
    }
    if (c.outcome == FlagParse::error) {
      EXPECT_EQ(r.text.rfind(c.errorStart, 0), 0u) << label << " -> " << r.text;
      EXPECT_NE(r.text.find("Usage of"), std::string::npos) << "usage follows the error";
    }
  }
}

TEST(Flags, UsageHasTheThreeFlagsAndHelpTexts) {
  std::string u = usageText("FenwaiteVantrel");
  EXPECT_NE(u.find("-ask-consent"), std::string::npos);
  EXPECT_NE(u.find("忽略這台電腦上既有的同意紀錄，再顯示一次首次啟動的同意畫面（測試用）"),
            std::string::npos);
  EXPECT_NE(u.find("-dev"), std::string::npos);
  EXPECT_NE(u.find("等本機來源，並改開本機檢測頁"), std::string::npos);
  EXPECT_NE(u.find("-fleet string"), std::string::npos);
  EXPECT_NE(u.find("遙測伺服器位址（蓋過建置期設定，例："), std::string::npos);
}

}  // namespace
}  // namespace fv
