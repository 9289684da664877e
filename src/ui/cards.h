// What the status window's cards show: the service card from the start
// error and the collector's readiness, the version card and the update
// button from the telemetry adapter and the updater, and the install ID line.
#pragma once

#include <string>

#include "ui/colors.h"
#include "ui/update_state.h"
#include "ui/window_model.h"

namespace fv {

enum barMode { barNone = 0, barSweep = 1, barFraction = 2 };

struct Bar {
  barMode mode = barNone;
  double frac = 0;
  bool operator==(const Bar&) const = default;
};

// A state pill; empty text means no pill is drawn.
struct Pill {
  std::string text;
  Color fg = 0;
  Color bg = 0;
  bool operator==(const Pill&) const = default;
};

enum class PillLook { busy, good, error, neutral };
Pill makePill(std::string text, PillLook look);

struct ServiceCard {
  Pill pill;
  Bar bar;
  std::string hint;
  bool openEnabled = false;
};
ServiceCard serviceCard(bool startErr, bool ready);

// Everything the version card depends on, read fresh at every refresh.
struct VersionInputs {
  bool checking = false;  // a check started from the window is running
  bool report = false;    // reporting allowed
  bool hasAdapter = false;
  UpdateStatus tel;      // the adapter's update status
  bool pending = false;  // the adapter's checkPending
  bool hasUpdater = false;
  UpdaterStatus upd;
  bool canInstall = false;  // the updater has a release fetcher
};
VersionInputs readVersionInputs(const WindowModel& model, bool checking);

bool updaterBusy(const VersionInputs& in);
bool downloadAvailable(const VersionInputs& in);
std::string updateButtonText(const VersionInputs& in);

struct VersionCard {
  Pill pill;
  Bar bar;
  std::string status;
  bool buttonEnabled = false;
  std::string buttonText;
  bool buttonPrimary = false;
};
VersionCard versionCard(const VersionInputs& in);

std::string installIDLine(const WindowModel& model);
std::string installIDLine(const std::string& installID, bool report);

}  // namespace fv
