#include "app/telemetry_adapter.h"

#include "core/log.h"

namespace fv {

UpdateCheck TelemetryAdapter::updateCheck(const Context& ctx) {
  checkResult r = checkNow(ctx);
  UpdateCheck out;
  out.update = updateStatus().update;
  out.worked = r == checkOK;
  return out;
}

UpdateStatus TelemetryAdapter::updateStatus() const { return {}; }

void TelemetryAdapter::setOnUpdateChange(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  onUpdateChange_ = std::move(fn);
}

std::unique_ptr<TelemetryAdapter> newTelemetryDisabled(const std::string& server) {
  return std::unique_ptr<TelemetryAdapter>(new TelemetryAdapter(server));
}

std::unique_ptr<TelemetryAdapter> newTelemetryAt(const std::string& server,
                                                 const std::string& installIDPath,
                                                 UsageFunc usage) {
  // The telemetry client is not part of this build yet: run without one.
  logLine("遙測：無法初始化，本次執行不回報：telemetry: client not available in this build");
  return newTelemetryDisabled(server);
}

}  // namespace fv
