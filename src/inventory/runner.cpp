#include "inventory/runner.h"

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/text.h"
#include "inventory/process.h"

namespace fv {

namespace {

struct Outcome {
  Error waitErr;
  std::string out;
  std::string err;
};

// A queue with room for one value: the waiter posts once and never blocks.
struct OneSlot {
  std::mutex mu;
  std::condition_variable_any cv;
  std::optional<Outcome> value;

  void post(Outcome o) {
    {
      std::lock_guard lock(mu);
      value = std::move(o);
    }
    cv.notify_all();
  }
};

// Appends a number with up to 9 fractional digits, trailing zeros dropped.
void appendFrac(std::string& s, int64_t whole, int64_t frac, int digits) {
  s += std::to_string(whole);
  if (frac == 0) return;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*lld", digits, static_cast<long long>(frac));
  std::string f(buf);
  while (!f.empty() && f.back() == '0') f.pop_back();
  s += "." + f;
}

}  // namespace

std::string formatDuration(Clock::duration d) {
  int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  if (ns == 0) return "0s";
  std::string s;
  if (ns < 0) {
    s = "-";
    ns = -ns;
  }
  if (ns < 1000) return s + std::to_string(ns) + "ns";
  if (ns < 1000000) {
    appendFrac(s, ns / 1000, ns % 1000, 3);
    return s + "µs";
  }
  if (ns < 1000000000) {
    appendFrac(s, ns / 1000000, ns % 1000000, 6);
    return s + "ms";
  }
  int64_t secs = ns / 1000000000, frac = ns % 1000000000;
  int64_t h = secs / 3600, m = (secs / 60) % 60;
  secs %= 60;
  if (h > 0) s += std::to_string(h) + "h";
  if (h > 0 || m > 0) s += std::to_string(m) + "m";
  appendFrac(s, secs, frac, 9);
  return s + "s";
}

Result<std::string> runPS(const Context& ctx, std::string_view script, Clock::duration timeout) {
  std::string full;
  full.reserve(psPrelude.size() + script.size());
  full.append(psPrelude).append(script);
  std::vector<std::string> args = {"-NoProfile", "-NonInteractive", "-ExecutionPolicy",
                                   "Bypass",     "-Command",        std::move(full)};

  auto started = startProcess(psProgram, args);
  if (!started) return Error::wrap("powershell 無法啟動：", started.error());
  std::shared_ptr<ChildProcess> proc = std::move(*started);

  auto slot = std::make_shared<OneSlot>();
  auto deadline = Clock::now() + timeout;
  std::thread waiter([proc, slot] {
    Outcome o;
    o.waitErr = proc->wait(o.out, o.err);
    slot->post(std::move(o));
  });

  std::optional<Outcome> result;
  bool timedOut = false;
  {
    std::unique_lock lock(slot->mu);
    auto until = deadline;
    if (auto dl = ctx.deadline(); dl && *dl < until) until = *dl;
    bool got =
        slot->cv.wait_until(lock, ctx.token(), until, [&] { return slot->value.has_value(); });
    if (got) {
      result = std::move(slot->value);
    } else {
      timedOut = Clock::now() >= deadline;
    }
  }
  if (!result) {
    // The time limit or the caller's context ended first: kill, then let the
    // waiter finish (it always does once the process is gone) and drop its result.
    proc->kill();
    waiter.join();
    if (timedOut) return Error::make("powershell 逾時（" + formatDuration(timeout) + "）");
    Error cause = ctx.err() ? ctx.err() : Error::make("context canceled");
    return Error::wrap("powershell 已取消：", cause);
  }
  waiter.join();

  if (result->waitErr && result->out.empty()) {
    return Error::make("powershell 執行失敗：" + result->waitErr.message() + "：" +
                       std::string(trimUnicodeSpace(result->err)));
  }
  std::string_view out = trimUnicodeSpace(result->out);
  if (out.empty()) return Error::make("powershell 沒有任何輸出");
  return std::string(out);
}

std::string quoteWindowsArg(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Backslashes before a quote are doubled, and the quote is escaped.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  // Backslashes before the closing quote are doubled.
  out.append(backslashes * 2, '\\');
  out.push_back('"');
  return out;
}

}  // namespace fv
