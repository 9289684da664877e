#include "core/fs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"

namespace fv {
namespace {

TEST(Fs, WriteReadRenameRemove) {
  testsupport::TempDir tmp("fv-fs");
  std::string dir = joinPath({tmp.path(), "a", "b"});
  ASSERT_FALSE(makeDirs(dir));
  ASSERT_FALSE(makeDirs(dir)) << "an existing folder is fine";
  std::string f = joinPath({dir, "data.txt"});
  auto missing = readFile(f);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().is(ErrNotExist));
  ASSERT_FALSE(writeFile(f + ".tmp", "one\n", true));
  ASSERT_FALSE(writeFile(f, "old", false));
  ASSERT_FALSE(renameReplace(f + ".tmp", f));
  EXPECT_EQ(readFile(f).value(), "one\n");
  EXPECT_FALSE(pathExists(f + ".tmp"));
  ASSERT_FALSE(removeFile(f));
  EXPECT_FALSE(pathExists(f));
}

TEST(Fs, PathCleaning) {
  const char s = pathSeparator();
  auto p = [s](std::string x) {
    for (auto& c : x)
      if (c == '/') c = s;
    return x;
  };
  EXPECT_EQ(joinPath({".", "fenwaite-vantrel", "install-id"}), p("fenwaite-vantrel/install-id"));
  EXPECT_EQ(joinPath({"/data/", "x//y", "./z"}), p("/data/x/y/z"));
  EXPECT_EQ(cleanPath("a/b/../c"), p("a/c"));
  EXPECT_EQ(dirName(p("/pd/fenwaite-vantrel/install-id")), p("/pd/fenwaite-vantrel"));
  EXPECT_EQ(baseName(p("/pd/fenwaite-vantrel/install-id")), "install-id");
  EXPECT_EQ(dirName("file"), ".");
}

// Windows roots are kept: a share path must not turn into a path on the
// current drive, a drive stays a drive.
TEST(Fs, WindowsPathRoots) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {R"(\\server\share\x)", R"(\\server\share\x)"},
      {R"(\\server\share\a\..\..\x)", R"(\\server\share\x)"},
      {R"(//server/share/AppData/fenwaite-vantrel)", R"(\\server\share\AppData\fenwaite-vantrel)"},
      {R"(\\server\share)", R"(\\server\share\)"},
      {R"(\\?\C:\Users\x\..\y)", R"(\\?\C:\Users\y)"},
      {R"(C:\Users\x\..\..\..\y)", R"(C:\y)"},
      {R"(C:/ProgramData//fenwaite-vantrel/./consent)",
       R"(C:\ProgramData\fenwaite-vantrel\consent)"},
      {R"(C:x\..\..\y)", R"(C:..\y)"},
      {R"(\x\..\y)", R"(\y)"},
      {R"(a\b\..\c)", R"(a\c)"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanPathWith(c.in, '\\'), c.want) << c.in;
  // The POSIX rules know no drives or shares.
  EXPECT_EQ(cleanPathWith("//server/share/x", '/'), "/server/share/x");
  EXPECT_EQ(cleanPathWith("C:/x/../y", '/'), "C:/y");
}

}  // namespace
}  // namespace fv
