#include "core/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace fv {
namespace {

using namespace std::chrono_literals;

TEST(Context, CancelEndsChildrenAndWaits) {
  auto [parent, cancelParent] = Context::withCancel(Context::background());
  auto [child, cancelChild] = Context::withCancel(parent);
  EXPECT_FALSE(child.done());
  EXPECT_FALSE(child.err());

  std::thread canceller([c = cancelParent] {
    std::this_thread::sleep_for(20ms);
    c();
  });
  auto start = Clock::now();
  EXPECT_FALSE(child.sleepFor(30s)) << "the sleep must end with the parent";
  EXPECT_LT(Clock::now() - start, 10s);
  canceller.join();
  EXPECT_TRUE(child.done());
  EXPECT_TRUE(child.err().is(ErrCanceled));
  EXPECT_TRUE(parent.err().is(ErrCanceled));
}

TEST(Context, CancellingAChildLeavesTheParentRunning) {
  auto [parent, cancelParent] = Context::withCancel(Context::background());
  auto [child, cancelChild] = Context::withCancel(parent);
  cancelChild();
  EXPECT_TRUE(child.done());
  EXPECT_FALSE(parent.done());
}

TEST(Context, DeadlineEndsWaitsAndIsInherited) {
  auto [outer, c1] = Context::withTimeout(Context::background(), 50ms);
  auto [inner, c2] = Context::withTimeout(outer, 1h);
  ASSERT_TRUE(inner.deadline());
  EXPECT_EQ(*inner.deadline(), *outer.deadline()) << "the earlier deadline wins";
  EXPECT_FALSE(inner.sleepFor(30s));
  EXPECT_TRUE(inner.done());
  EXPECT_TRUE(inner.err().is(ErrDeadlineExceeded));
  EXPECT_FALSE(inner.cancelled());
}

TEST(Context, WaitReturnsWhenPredicateHolds) {
  std::mutex m;
  std::condition_variable_any cv;
  bool flag = false;
  Context ctx = Context::background();
  std::thread setter([&] {
    std::this_thread::sleep_for(10ms);
    std::lock_guard l(m);
    flag = true;
    cv.notify_all();
  });
  std::unique_lock lock(m);
  EXPECT_TRUE(ctx.wait(cv, lock, [&] { return flag; }));
  lock.unlock();
  setter.join();
}

// A cancel that lands while the sleeper is waking races the cancelling
// thread's wake-up call against the sleeper's unregistering of it. Done many
// times, a lost hand-over between the two shows as a sleeper that never
// returns; the watchdog turns that into a failure instead of a hang.
TEST(Context, EveryCancelEndsASleep) {
  for (int i = 0; i < 1000; ++i) {
    auto [ctx, cancel] = Context::withCancel(Context::background());
    std::atomic<bool> asleep{false}, returned{false};
    std::thread sleeper([&, ctx = ctx] {
      asleep = true;
      ctx.sleepFor(1h);
      returned = true;
    });
    while (!asleep) std::this_thread::yield();
    if (i % 2) std::this_thread::yield();
    cancel();
    auto start = Clock::now();
    while (!returned && Clock::now() - start < 20s) std::this_thread::sleep_for(1ms);
    if (!returned) {
      // The sleeper is stuck for good and cannot be joined: end the run here
      // with the reason instead of hanging until the suite's time limit.
      std::fprintf(stderr, "cancel %d did not end the sleep\n", i);
      std::_Exit(1);
    }
    sleeper.join();
  }
}

TEST(Context, FullSleepReportsTrue) { EXPECT_TRUE(Context::background().sleepFor(1ms)); }

}  // namespace
}  // namespace fv
