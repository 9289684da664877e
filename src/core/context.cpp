#include "core/context.h"

#include <thread>

namespace fv {

const Error ErrCanceled = Error::sentinel("context canceled");
const Error ErrDeadlineExceeded = Error::sentinel("context deadline exceeded");

struct Context::State {
  std::stop_source source;
  std::optional<Clock::time_point> deadline;
  std::shared_ptr<State> parent;  // keeps the parent's source alive
  std::optional<std::stop_callback<std::function<void()>>> link;
};

Context::Context() : s_(std::make_shared<State>()) {}

Context Context::background() { return Context(); }

std::pair<Context, Context::CancelFunc> Context::withDeadline(const Context& parent,
                                                              Clock::time_point t) {
  auto s = std::make_shared<State>();
  s->parent = parent.s_;
  s->deadline = t;
  if (parent.s_->deadline && *parent.s_->deadline < t) s->deadline = parent.s_->deadline;
  std::stop_source src = s->source;
  s->link.emplace(parent.s_->source.get_token(), std::function<void()>([src]() mutable {
                    src.request_stop();
                  }));
  CancelFunc cancel = [src]() mutable { src.request_stop(); };
  return {Context(std::move(s)), std::move(cancel)};
}

std::pair<Context, Context::CancelFunc> Context::withCancel(const Context& parent) {
  auto [ctx, cancel] = withDeadline(parent, Clock::time_point::max());
  ctx.s_->deadline = parent.s_->deadline;
  return {ctx, cancel};
}

std::pair<Context, Context::CancelFunc> Context::withTimeout(const Context& parent,
                                                             Clock::duration d) {
  return withDeadline(parent, Clock::now() + d);
}

std::stop_token Context::token() const { return s_->source.get_token(); }

std::optional<Clock::time_point> Context::deadline() const { return s_->deadline; }

bool Context::cancelled() const { return s_->source.stop_requested(); }

bool Context::done() const {
  return cancelled() || (s_->deadline && Clock::now() >= *s_->deadline);
}

Error Context::err() const {
  if (cancelled()) return ErrCanceled;
  if (s_->deadline && Clock::now() >= *s_->deadline) return ErrDeadlineExceeded;
  return Error();
}

bool Context::sleepUntil(Clock::time_point t) const {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  auto until = t;
  if (s_->deadline && *s_->deadline < until) until = *s_->deadline;
  cv.wait_until(lock, token(), until, [] { return false; });
  return !cancelled() && Clock::now() >= t;
}

bool Context::sleepFor(Clock::duration d) const { return sleepUntil(Clock::now() + d); }

}  // namespace fv
