#include "app/consent.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "core/fs.h"
#include "test_support.h"

namespace fv {
namespace {

class Consent : public ::testing::Test {
 protected:
  std::string write(const std::string& body) {
    std::string p = consentPath();
    EXPECT_FALSE(makeDirs(dirName(p)));
    EXPECT_FALSE(writeFile(p, body));
    return p;
  }
  testsupport::TempDir tmp_{"fv-consent"};
  std::string dir_ = tmp_.path();
  testsupport::EnvGuard programData_{"ProgramData", dir_};
};

TEST_F(Consent, PathLiesBesideTheInstallID) {
  EXPECT_EQ(consentPath(), joinPath({dir_, "fenwaite-vantrel", "consent"}));
}

TEST_F(Consent, ReadingTable) {
  struct Case {
    std::string body;
    bool ok;
    bool report;
  };
  const Case cases[] = {
      {"statement=2026-09-08\nreport=yes\n", true, true},
      {"statement = 2026-09-08 \r\n report = yes\r\n", true, true},
      {"statement=2026-09-08\nreport=Yes\n", true, false},
      {"statement=2026-09-08\nreport=YES\n", true, false},
      {"statement=2026-09-08\n", true, false},
      {"statement=2026-9-8\nreport=yes\n", false, true},
      {"report=yes\n", false, true},
      {"statement=2026-09-08\nreport=yes\nreport=no\n", true, false},
      {"statement=2026-09-08\nreport=no\nreport=yes", true, true},
      {"junk line\nstatement=2026-09-08\n=x\nreport=yes\n", true, true},
      {"", false, false},
  };
  for (const auto& c : cases) {
    std::string p = write(c.body);
    ConsentLoad r = loadConsent(p);
    EXPECT_EQ(r.ok, c.ok) << c.body;
    EXPECT_EQ(r.state.report, c.report) << c.body;
  }
  EXPECT_FALSE(loadConsent(joinPath({dir_, "missing"})).ok);
}

TEST_F(Consent, ParseKeepsFurtherEqualsSigns) {
  auto kv = parseConsent("a=b=c\nat=2025-03-01T14:05:09+08:00\n");
  EXPECT_EQ(kv["a"], "b=c");
  EXPECT_EQ(kv["at"], "2025-03-01T14:05:09+08:00");
}

TEST_F(Consent, RecordWritesFourLinesAndReadsBack) {
  std::string p = consentPath();
  ASSERT_FALSE(recordConsent(p, false)) << "creates the missing folders";
  std::string body = readFile(p).value();
  EXPECT_TRUE(std::regex_match(
      body, std::regex("statement=2026-09-08\nreport=no\napp=1\\.2\\.0\n"
                       "at=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(Z|[+-]\\d\\d:\\d\\d)\n")))
      << body;
  EXPECT_FALSE(pathExists(p + ".tmp"));
  ConsentLoad r = loadConsent(p);
  EXPECT_TRUE(r.ok);
  EXPECT_FALSE(r.state.report);

  ASSERT_FALSE(recordConsent(p, true)) << "replaces an existing record";
  r = loadConsent(p);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.state.report);
}

TEST_F(Consent, RecordFailsWhenTheFolderCannotBeMade) {
  // A file where the folder should be.
  ASSERT_FALSE(makeDirs(dir_));
  ASSERT_FALSE(writeFile(joinPath({dir_, "fenwaite-vantrel"}), "not a folder"));
  EXPECT_TRUE(recordConsent(consentPath(), true));
}

}  // namespace
}  // namespace fv
