// The program's windows: the first-start consent dialog and the status window.
#pragma once

#include <functional>
#include <string>

#include "core/error.h"

namespace fv {

struct WindowModel;

struct ConsentAnswer {
  bool agreed = false;
  bool report = false;
};

// Shows the consent dialog for the privacy statement at privacyURL.
ConsentAnswer askConsent(const std::string& privacyURL);
// Runs the status window on the calling thread until it closes. The model
// must outlive the call.
void runUI(const WindowModel& model);

// Linux build only: SIGINT and SIGTERM are taken by runUI. Called first thing
// in main, before any thread starts, so that every thread inherits the mask.
void blockQuitSignals();

// Writes the licences and acknowledgements page and gives its path. The status
// window's licence link opens that page; without a writer the link does nothing.
using NoticesWriter = std::function<Result<std::string>()>;
void setNoticesWriter(NoticesWriter writer);

}  // namespace fv
