#include "fleet/telemetry/install_id.h"

#include <gtest/gtest.h>

#include "core/fs.h"
#include "test_support.h"

namespace fv::fleet::telemetry {
namespace {

using fv::testsupport::EnvGuard;
using fv::testsupport::TempDir;

TEST(InstallIDTest, ValidityRule) {
  struct Case {
    std::string id;
    bool valid;
  } cases[] = {
      {"abcdefgh", true},             // 8 bytes
      {std::string(64, 'x'), true},   // 64 bytes
      {"abcdefg", false},             // 7
      {std::string(65, 'x'), false},  // 65
      {"AZaz09-_", true},             // every kind of allowed byte
      {"abcd.efgh", false},           // dot
      {"abcd efgh", false},           // inner space
      {"abcd\xc3\xa9"
       "efgh",
       false},  // accented letter
      {"", false},
      {std::string("abcd\0efgh", 9), false},
  };
  for (const auto& c : cases) EXPECT_EQ(validInstallID(c.id), c.valid) << c.id;
}

TEST(InstallIDTest, ReadTrimsAndValidates) {
  TempDir dir;
  std::string p = dir.file("install-id");
  struct Case {
    std::string content;
    std::string want;  // empty: malformed
  } cases[] = {
      {" \t0123456789abcdef\r\n", "0123456789abcdef"},
      {"\xc2\xa0"
       "ABCdef-_12\xe3\x80\x80\n",
       "ABCdef-_12"},  // Unicode blanks around
      {"abc.defgh\n", ""},
      {"abcd efgh\n", ""},
      {"\xef\xbb\xbf"
       "abcdefgh\n",
       ""},  // a byte order mark is not white space
      {"", ""},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(writeFile(p, c.content));
    auto got = readInstallID(p);
    if (c.want.empty()) {
      ASSERT_FALSE(got.ok()) << c.content;
      EXPECT_EQ(got.error().message(), "telemetry: malformed install id in " + p);
    } else {
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_EQ(*got, c.want);
    }
  }
  auto missing = readInstallID(dir.file("none"));
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().is(ErrNotExist)) << "a read failure is returned unwrapped";
}

TEST(InstallIDTest, NewIDsAreDistinctLowercaseHex) {
  auto a = newInstallID();
  auto b = newInstallID();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(*a, *b);
  for (const auto& id : {*a, *b}) {
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  }
}

TEST(InstallIDTest, WriteCreatesFoldersAndLeavesNoTemporaryFile) {
  TempDir dir;
  std::string p = joinPath({dir.path(), "a", "b", "install-id"});
  ASSERT_FALSE(writeInstallID(p, "abcdefgh12"));
  EXPECT_EQ(*readFile(p), "abcdefgh12\n");
  EXPECT_FALSE(pathExists(p + ".tmp"));
  // Replacing an existing file.
  ASSERT_FALSE(writeInstallID(p, "zyxwvuts"));
  EXPECT_EQ(*readFile(p), "zyxwvuts\n");
}

TEST(InstallIDTest, DefaultPathFollowsTheEnvironment) {
  TempDir dir;
  std::string pd = dir.file("pd");
  std::string cfg = dir.file("cfg");
  {
    EnvGuard a("ProgramData", pd);
    EXPECT_EQ(DefaultInstallIDPath("fenwaite-vantrel"),
              joinPath({pd, "fenwaite-vantrel", "install-id"}));
  }
  {
    // Without ProgramData the per-user configuration folder is used.
    EnvGuard a("ProgramData", std::nullopt);
    EnvGuard b("AppData", cfg);
    EnvGuard c("XDG_CONFIG_HOME", cfg);
    EXPECT_EQ(DefaultInstallIDPath("fenwaite-vantrel"),
              joinPath({cfg, "fenwaite-vantrel", "install-id"}));
  }
  {
    EnvGuard a("ProgramData", std::nullopt);
    EnvGuard b("AppData", std::nullopt);
    EnvGuard c("XDG_CONFIG_HOME", std::nullopt);
    EnvGuard d("HOME", std::nullopt);
    EXPECT_EQ(DefaultInstallIDPath("fenwaite-vantrel"),
              joinPath({"fenwaite-vantrel", "install-id"}));
  }
}

class LoadOrCreateTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string cfg = dir.file("cfg");
  EnvGuard appData{"AppData", cfg};
  EnvGuard xdg{"XDG_CONFIG_HOME", cfg};
  std::string primary = joinPath({dir.path(), "machine", "fenwaite-vantrel", "install-id"});
  std::string fallback = joinPath({cfg, "fenwaite-vantrel", "install-id"});

  // The primary folder cannot be made: a plain file holds its parent's name.
  void blockPrimary() { ASSERT_FALSE(writeFile(joinPath({dir.path(), "machine"}), "x")); }
};

TEST_F(LoadOrCreateTest, KeepsAValidStoredID) {
  ASSERT_FALSE(writeInstallID(primary, "Stored-ID_0001"));
  auto id = loadOrCreateInstallID(primary);
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(*id, "Stored-ID_0001");
}

TEST_F(LoadOrCreateTest, ReplacesMissingOrMalformedFiles) {
  for (std::string bad :
       std::vector<std::string>{"", "short", "has a space", std::string(65, 'a')}) {
    if (bad.empty())
      (void)removeFile(primary);
    else
      ASSERT_FALSE(writeInstallID(primary, bad));
    auto id = loadOrCreateInstallID(primary);
    ASSERT_TRUE(id.ok());
    EXPECT_EQ(id->size(), 32u);
    EXPECT_EQ(*readFile(primary), *id + "\n");
    EXPECT_FALSE(pathExists(primary + ".tmp"));
  }
  EXPECT_FALSE(pathExists(fallback));
}

TEST_F(LoadOrCreateTest, UnwritablePrimaryUsesTheStoredFallback) {
  blockPrimary();
  ASSERT_FALSE(makeDirs(dirName(fallback)));
  ASSERT_FALSE(writeFile(fallback, "  Earlier-Run-ID \r\n"));
  auto id = loadOrCreateInstallID(primary);
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(*id, "Earlier-Run-ID");
  EXPECT_EQ(*readFile(fallback), "  Earlier-Run-ID \r\n") << "fallback file left unchanged";
}

TEST_F(LoadOrCreateTest, UnwritablePrimaryWritesTheFallback) {
  blockPrimary();
  auto id = loadOrCreateInstallID(primary);
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(id->size(), 32u);
  EXPECT_EQ(*readFile(fallback), *id + "\n");
}

TEST_F(LoadOrCreateTest, NothingWritableStillGivesAnID) {
  blockPrimary();
  ASSERT_FALSE(writeFile(cfg, "not a folder"));
  auto id = loadOrCreateInstallID(primary);
  ASSERT_TRUE(id.ok());
  EXPECT_TRUE(validInstallID(*id));
  auto again = loadOrCreateInstallID(primary);
  ASSERT_TRUE(again.ok());
  EXPECT_NE(*again, *id) << "an ID that could not be stored lives for one run only";
}

TEST_F(LoadOrCreateTest, FallbackPathMirrorsThePrimary) {
  auto fb = userFallbackPath(primary);
  ASSERT_TRUE(fb.ok());
  EXPECT_EQ(*fb, fallback);
  EnvGuard a("AppData", std::nullopt);
  EnvGuard b("XDG_CONFIG_HOME", std::nullopt);
  EnvGuard c("HOME", std::nullopt);
  EXPECT_FALSE(userFallbackPath(primary).ok());
}

}  // namespace
}  // namespace fv::fleet::telemetry
