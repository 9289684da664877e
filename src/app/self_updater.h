// The self-updater: one update at a time on the user's request (check, verify
// and download, swap, restart), with a status the window polls. Without a
// release fetcher it only exists to say that installing is not possible.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/telemetry_adapter.h"
#include "core/context.h"
#include "core/error.h"

namespace fv {

enum updatePhase {
  updateIdle = 0,
  updateChecking = 1,
  updateDownloading = 2,
  updateInstalling = 3,
  updateRestarting = 4,
  updateFailed = 5,
};

inline constexpr int64_t updateMaxBytes = 268435456;
inline constexpr std::chrono::seconds updateTimeout{600};

extern const Error errRelaunch;  // "新版已就位但無法啟動"

struct UpdaterStatus {
  updatePhase phase = updateIdle;
  std::string version;
  int64_t done = 0;
  int64_t total = 0;
  Error err;
};

class Updater {
 public:
  using CheckFunc = std::function<UpdateCheck(const Context&)>;

  Updater(Context ctx, std::string exe, std::string tempDir);
  virtual ~Updater() = default;

  virtual bool enabled() const { return false; }
  bool busy() const;
  UpdaterStatus status() const;
  virtual bool begin() { return false; }
  void reset();
  void setOnChange(std::function<void()> fn);
  void setCheck(CheckFunc check);

 protected:
  void set(updatePhase phase, Error err);

  Context ctx_;
  std::string exe_;
  std::string tempDir_;
  CheckFunc check_;
  mutable std::mutex mu_;
  UpdaterStatus st_;
  std::function<void()> onChange_;
};

// An updater for the running executable; it can install only with a usable key.
std::unique_ptr<Updater> newUpdater(const Context& ctx, const std::string& key);

std::string updateFailureText(const Error& err);
std::string progressLabel(int64_t done, int64_t total);

// Removes the backup left beside the executable by an earlier update.
void cleanupOldExecutable();

}  // namespace fv
