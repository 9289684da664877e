// Single-instance takeover with real agent processes on the real port:
// the newest instance wins, the older one shuts down normally and exits 0.
#include <gtest/gtest.h>

#include <thread>

#include "api/server.h"
#include "app/settings.h"
#include "child.h"
#include "core/fs.h"
#include "test_net.h"

namespace fv::testproc {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class Takeover : public ::testing::Test {
 protected:
  void SetUp() override {
    // These tests need the agent's own port; a busy port is a failure, not a
    // reason to pass without testing anything.
    auto probe = listenTCP(listenAddress);
    ASSERT_TRUE(probe.ok()) << listenAddress << " is in use by another program ("
                            << probe.error().message()
                            << "); the takeover tests need it free: run them alone, under "
                               "flock /tmp/fv-47821.lock";
    dir_ = joinPath({FV_TEST_BIN_DIR, "takeover-" + std::to_string(counter_++)});
    ASSERT_FALSE(makeDirs(joinPath({dir_, "data", "fenwaite-vantrel"})));
    ASSERT_FALSE(makeDirs(joinPath({dir_, "run"})));
    for (int i = 1; i <= 3; ++i) (void)removeFile(log(i));
    ASSERT_FALSE(writeFile(joinPath({dir_, "data", "fenwaite-vantrel", "consent"}),
                           "statement=2026-09-08\nreport=no\n"));
    // Read by the children: the consent record's folder and, on POSIX, the
    // folder of the instance locks.
    setEnv("ProgramData", joinPath({dir_, "data"}));
    setEnv("XDG_RUNTIME_DIR", joinPath({dir_, "run"}));
  }

  std::string log(int i) const { return joinPath({dir_, "agent" + std::to_string(i) + ".log"}); }
  std::string logText(int i) const {
    auto t = readFile(log(i));
    return t.ok() ? *t : std::string();
  }
  std::unique_ptr<Child> startAgent(int i) { return Child::start(FV_AGENT_EXE, log(i)); }

  // Waits until the log of agent i holds text.
  bool logShows(int i, const std::string& text, std::chrono::milliseconds limit) const {
    auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      if (logText(i).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  static bool pingAnswers() {
    auto r =
        testnet::roundTrip(listenPort, testnet::requestText("GET", "/v1/ping", listenPort), 2000ms);
    return r.status == 200;
  }

  std::string dir_;
  static inline int counter_ = 0;
};

const std::string started = "已啟動";
const std::string failed = "啟動失敗";

TEST_F(Takeover, NewestInstanceWinsAndTheOlderOneExitsCleanly) {
  auto first = startAgent(1);
  ASSERT_TRUE(first);
  ASSERT_TRUE(logShows(1, started, 30s)) << logText(1);
  EXPECT_TRUE(pingAnswers());

  auto second = startAgent(2);
  ASSERT_TRUE(second);
  auto startedAt = Clock::now();
  EXPECT_EQ(first->wait(15s), 0) << logText(1);
  ASSERT_TRUE(logShows(2, started, 20s)) << logText(2);
  EXPECT_LT(Clock::now() - startedAt, 15s);
  EXPECT_TRUE(pingAnswers());
  EXPECT_EQ(logText(2).find(failed), std::string::npos) << logText(2);

  // The second one reset the signal it sent, so it only goes when a third comes.
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(second->wait(0ms));
  auto third = startAgent(3);
  ASSERT_TRUE(third);
  EXPECT_EQ(second->wait(15s), 0) << logText(2);
  ASSERT_TRUE(logShows(3, started, 20s)) << logText(3);
  EXPECT_TRUE(pingAnswers());

  signalQuit(*third);
  EXPECT_EQ(third->wait(15s), 0) << logText(3);
}

TEST_F(Takeover, ForeignProgramOnThePortFailsAtOnce) {
  auto holder = listenTCP(listenAddress);
  ASSERT_TRUE(holder.ok());
  auto start = Clock::now();
  auto agent = startAgent(1);
  ASSERT_TRUE(agent);
  ASSERT_TRUE(logShows(1, failed, 30s)) << logText(1);
  EXPECT_LT(Clock::now() - start, 6s);  // no takeover wait: nobody to take over from
  EXPECT_EQ(logText(1).find(started), std::string::npos);
  signalQuit(*agent);
  EXPECT_EQ(agent->wait(15s), 0) << logText(1);
}

TEST_F(Takeover, HungInstanceMakesTheNewcomerWaitThenStartInTheFailureState) {
  auto holder = listenTCP(listenAddress);
  ASSERT_TRUE(holder.ok());
  std::unique_ptr<Child> agent;
  Clock::time_point start;
  {
    HungInstance hung;
    ASSERT_TRUE(hung.ok());
    start = Clock::now();
    agent = startAgent(1);
    ASSERT_TRUE(agent);
    ASSERT_TRUE(logShows(1, failed, 30s)) << logText(1);
  }
  EXPECT_GE(Clock::now() - start, 7900ms);
  EXPECT_EQ(logText(1).find(started), std::string::npos);
  signalQuit(*agent);
  EXPECT_EQ(agent->wait(15s), 0) << logText(1);
}

}  // namespace
}  // namespace fv::testproc
