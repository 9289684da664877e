// The scripts built into the program are the .ps1 files byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "inventory/fast_ps1.h"
#include "inventory/slow_ps1.h"

namespace fv {
namespace {

std::string readSource(const std::string& name) {
  std::ifstream in(std::string(FV_INVENTORY_SRC_DIR) + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(EmbeddedScripts, MatchTheirFilesExactly) {
  std::string slow = readSource("slow.ps1");
  std::string fast = readSource("fast.ps1");
  ASSERT_GT(slow.size(), 1000u);
  ASSERT_GT(fast.size(), 500u);
  EXPECT_EQ(std::string(slowScript), slow);
  EXPECT_EQ(std::string(fastScript), fast);
  EXPECT_EQ(slowScript.find('\r'), std::string_view::npos);  // line feeds only
  EXPECT_EQ(fastScript.find('\r'), std::string_view::npos);
}

}  // namespace
}  // namespace fv
