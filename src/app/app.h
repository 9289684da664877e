// The wiring record: every long-lived object of a run, written by the entry
// point before any task starts and only read afterwards (mainly by the window).
#pragma once

#include <memory>
#include <string>

#include "api/server.h"
#include "app/self_updater.h"
#include "app/telemetry_adapter.h"
#include "collect/collector.h"
#include "core/context.h"
#include "core/error.h"
#include "ui/window_model.h"

namespace fv {

struct App {
  Collector* col = nullptr;
  Server* srv = nullptr;
  TelemetryAdapter* tel = nullptr;
  Updater* upd = nullptr;
  bool dev = false;
  std::string page;
  std::string privacy;
  bool report = false;
  Error startErr;
  Context root;  // the run's root context; ends when the window has closed
};

// The window's view of the run: its values copied, its reads and commands
// bound to the objects present now (set col, tel and upd first). The objects
// must outlive the window.
WindowModel windowModelFor(const App& app);

}  // namespace fv
