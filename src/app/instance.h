// Single instance: a newly started instance asks the running one to quit and
// waits for the loopback port to become free; the newest instance wins.
#pragma once

#include <chrono>
#include <memory>
#include <thread>

#include "api/server.h"
#include "app/settings.h"

namespace fv {

inline constexpr std::chrono::seconds takeoverWait{8};
inline constexpr std::chrono::milliseconds takeoverPoll{100};

// This instance's claim, held for the life of the run and given up when the
// owner goes. Windows: it holds the named quit event and the watcher thread
// that watchQuitSignal starts; the claim stops and joins it. Other
// platforms: it holds the instance's lock file.
class InstanceClaim {
 public:
  virtual ~InstanceClaim() = default;
};

// Signals a running instance to quit and waits (up to 8 s) for the port.
std::unique_ptr<InstanceClaim> takeOverExistingInstance();

// Windows: when a newer instance signals, WM_CLOSE is posted to hwnd (an
// HWND), by a watcher that belongs to the current claim. Other platforms:
// the signal arrives as SIGTERM and this does nothing.
void watchQuitSignal(void* hwnd);

// Tries a trial listener on the agent's address every `every` until one opens
// (closed again at once; returns true) or `limit` has passed (false).
inline bool waitForFreePort(std::chrono::milliseconds limit = takeoverWait,
                            std::chrono::milliseconds every = takeoverPoll) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (listenTCP(listenAddress).ok()) return true;
    std::this_thread::sleep_for(every);
  }
  return false;
}

}  // namespace fv
