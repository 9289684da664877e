// The update states the status window shows and the texts for them: the
// outcome of the last release check and the self-updater's progress. The
// telemetry adapter and the updater in src/app produce these records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/error.h"
#include "fleet/update/info.h"

namespace fv {

enum checkResult { checkOK = 0, checkUnreachable = 1, checkDisabled = 2 };

// The release check as the adapter last saw it.
struct UpdateStatus {
  std::optional<fleet::update::Info> update;
  bool checked = false;
  bool answered = false;
  checkResult result = checkOK;
};

enum updatePhase {
  updateIdle = 0,
  updateChecking = 1,
  updateDownloading = 2,
  updateInstalling = 3,
  updateRestarting = 4,
  updateFailed = 5,
};

struct UpdaterStatus {
  updatePhase phase = updateIdle;
  std::string version;
  int64_t done = 0;
  int64_t total = 0;
  Error err;
};

extern const Error errRelaunch;  // "新版已就位但無法啟動"

// The line shown for a failed update.
std::string updateFailureText(const Error& err);
// "42%" with a known total, else the megabytes so far ("3.5 MB").
std::string progressLabel(int64_t done, int64_t total);

}  // namespace fv
