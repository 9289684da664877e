// Cancellation context: a stop signal plus an optional deadline. Children end
// when their parent ends. Waits end on whichever comes first.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "core/error.h"

namespace fv {

using Clock = std::chrono::steady_clock;

// Identity errors reported by Context::err().
extern const Error ErrCanceled;          // "context canceled"
extern const Error ErrDeadlineExceeded;  // "context deadline exceeded"

class Context {
 public:
  using CancelFunc = std::function<void()>;

  // A context that never ends by itself.
  static Context background();
  // A child that ends when cancel() is called or the parent ends.
  static std::pair<Context, CancelFunc> withCancel(const Context& parent);
  // A child that also ends after d (or at the parent's deadline, if that is earlier).
  static std::pair<Context, CancelFunc> withTimeout(const Context& parent, Clock::duration d);
  static std::pair<Context, CancelFunc> withDeadline(const Context& parent, Clock::time_point t);

  Context();  // same as background()

  std::stop_token token() const;
  std::optional<Clock::time_point> deadline() const;
  bool cancelled() const;  // stop requested (by cancel or a parent)
  bool done() const;       // cancelled or past the deadline
  // Empty while running; ErrCanceled or ErrDeadlineExceeded once done.
  Error err() const;

  // Sleeps for d. Returns true when the whole time passed, false when the context ended first.
  bool sleepFor(Clock::duration d) const;
  bool sleepUntil(Clock::time_point t) const;

  // Waits on cv until pred() is true (returns true), or the context ends (returns pred()).
  template <class Lock, class Pred>
  bool wait(std::condition_variable_any& cv, Lock& lock, Pred pred) const {
    auto dl = deadline();
    if (dl) return cv.wait_until(lock, token(), *dl, pred);
    return cv.wait(lock, token(), pred);
  }

 private:
  struct State;
  explicit Context(std::shared_ptr<State> s) : s_(std::move(s)) {}
  std::shared_ptr<State> s_;
};

}  // namespace fv
