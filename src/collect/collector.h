// The collector keeps the latest gathered data and assembles reports on
// demand. Slow data (inventory) and fast data (readings) are refreshed on two
// independent loops; a one-shot ready signal fires once both have run once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/context.h"
#include "inventory/gpu_identify.h"
#include "report/holding.h"
#include "report/types.h"

namespace fv {

inline constexpr std::chrono::seconds slowInterval{300};
inline constexpr std::chrono::seconds fastInterval{8};
inline constexpr std::chrono::milliseconds readyRetry{1000};

// The time source of the refresh loops: the steady clock unless tests hand in
// a virtual one, so that ticks need no real waiting.
struct LoopClock {
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
  // Waits until t or until ctx ends; true when t was reached.
  std::function<bool(const Context&, Clock::time_point)> sleepUntil =
      [](const Context& ctx, Clock::time_point t) { return ctx.sleepUntil(t); };
};

// The queries the collector runs. Each bounds its own time and reports its
// failures inside the records it returns.
struct CollectorSources {
  std::function<slowData(const Context&)> slow;
  std::function<fastData(const Context&)> fast;
  std::function<sensorData(const Context&)> sensors;
  std::chrono::steady_clock::duration slowEvery = slowInterval;
  std::chrono::steady_clock::duration fastEvery = fastInterval;
  LoopClock clock{};
};

class Collector {
 public:
  explicit Collector(CollectorSources sources);
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;

  // Runs both refresh loops until ctx ends; returns when both have ended.
  void run(const Context& ctx);
  Report report() const;
  bool isReady() const;
  // Blocks until ready (true) or ctx ends (false, unless ready by then).
  bool waitReady(const Context& ctx) const;
  // Calls fn once when the collector becomes ready: at once (on this thread)
  // when it already is, else on the task that makes it ready. fn must not
  // block; it runs without the collector's locks held.
  void onReady(std::function<void()> fn) const;

  // Exposed for tests: one refresh of each kind.
  void refreshSlow(const Context& ctx);
  void refreshFast(const Context& ctx);

 private:
  void markReady();

  CollectorSources src_;
  mutable std::shared_mutex mu_;
  // Stored records are never changed after they are stored, so report() only
  // copies these pointers under the read lock and merges outside it.
  std::shared_ptr<const slowData> slow_;
  std::shared_ptr<const fastData> fast_;
  std::shared_ptr<const sensorData> sens_;
  bool slowOK_ = false;
  bool fastOK_ = false;

  mutable std::mutex readyMu_;
  mutable std::condition_variable_any readyCv_;
  std::atomic<bool> ready_{false};
  std::once_flag readyOnce_;
  mutable std::vector<std::function<void()>> readyFns_;  // under readyMu_
};

std::unique_ptr<Collector> newCollector(CollectorSources sources);

// Sources that return the given records on every refresh, for test and
// benchmark runs of the collector without the real queries.
CollectorSources fixedSources(slowData slow, fastData fast, sensorData sens = {});

// loop(ctx, every, do): do once at once, then on every tick of a ticker that
// never piles ticks up, until ctx ends.
void loop(const Context& ctx, std::chrono::steady_clock::duration every,
          const std::function<void()>& fn, const LoopClock& clock = {});

// Merge helpers of report().
std::optional<CPU> mergeCPU(const std::optional<CPU>& stat, const fastData& fast,
                            const sensorData& sens);
std::optional<Memory> mergeMemory(const std::optional<Memory>& stat, const fastData& fast);
std::vector<GPU> mergeGPU(const fastData& fast, const sensorData& sens,
                          const std::map<std::string, gpuLink>& links,
                          const std::optional<CPU>& cpu);
std::optional<int64_t> lookupSensor(const std::map<std::string, int64_t>& table,
                                    const std::string& key);

}  // namespace fv
