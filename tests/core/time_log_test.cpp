#include <gtest/gtest.h>

#include <regex>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/timefmt.h"

namespace fv {
namespace {

TEST(Time, Rfc3339Forms) {
  LocalTime t{2025, 3, 1, 14, 5, 9, 8 * 3600};
  EXPECT_EQ(rfc3339(t), "2025-03-01T14:05:09+08:00");
  t.offsetSeconds = 0;
  EXPECT_EQ(rfc3339(t), "2025-03-01T14:05:09Z");
  t.offsetSeconds = -(3 * 3600 + 30 * 60);
  EXPECT_EQ(rfc3339(t), "2025-03-01T14:05:09-03:30");
}

TEST(Time, LocalNowHasTheShape) {
  std::string now = rfc3339Now();
  EXPECT_TRUE(std::regex_match(
      now, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))")))
      << now;
}

TEST(Log, LinesHaveTheTimeOfDayPrefixAndStayWhole) {
  std::mutex m;
  std::vector<std::string> lines;
  setLogSink([&](const std::string& l) {
    std::lock_guard g(m);
    lines.push_back(l);
  });
  std::vector<std::thread> ts;
  for (int i = 0; i < 8; ++i)
    ts.emplace_back([i] {
      for (int k = 0; k < 50; ++k) logLine("任務 " + std::to_string(i) + " 行 " + std::to_string(k));
    });
  for (auto& t : ts) t.join();
  setLogSink(nullptr);
  ASSERT_EQ(lines.size(), 400u);
  const std::regex shape(R"(\d\d:\d\d:\d\d 任務 \d 行 \d+\n)");
  for (const auto& l : lines) EXPECT_TRUE(std::regex_match(l, shape)) << l;
}

}  // namespace
}  // namespace fv
