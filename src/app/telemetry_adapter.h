// The program's side of fleet reporting: the status of the last report, the
// release on offer, the immediate check used by the window and the updater,
// and the final "shutdown" event. Without a client it reports nothing and
// answers every check as unreachable.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/context.h"
#include "fleet/http/transport.h"
#include "fleet/telemetry/client.h"
#include "fleet/update/info.h"
#include "ui/update_state.h"

namespace fv {

inline constexpr std::chrono::seconds pingTimeout{8};
inline constexpr std::chrono::milliseconds shutdownTimeout{1200};

using UsageFunc = std::function<std::map<std::string, int64_t>()>;

struct UpdateCheck {
  std::optional<fleet::update::Info> update;
  bool worked = false;
};

class TelemetryAdapter {
 public:
  virtual ~TelemetryAdapter() = default;

  const std::string& server() const { return server_; }
  virtual bool hasClient() const { return false; }
  virtual void start(const Context& ctx) {}
  virtual std::string installID() const { return ""; }
  virtual checkResult checkNow(const Context& ctx) { return checkUnreachable; }
  UpdateCheck updateCheck(const Context& ctx);
  virtual UpdateStatus updateStatus() const;
  virtual bool checkPending() const { return false; }
  void setOnUpdateChange(std::function<void()> fn);
  virtual void shutdown() {}

 protected:
  explicit TelemetryAdapter(std::string server) : server_(std::move(server)) {}
  friend std::unique_ptr<TelemetryAdapter> newTelemetryDisabled(const std::string& server);

  std::string server_;
  mutable std::mutex mu_;
  std::function<void()> onUpdateChange_;
};

// The adapter of a run with reporting allowed: a telemetry client for this
// product, the status of its outcomes and the log lines about them.
class ClientTelemetry final : public TelemetryAdapter {
 public:
  explicit ClientTelemetry(std::string server) : TelemetryAdapter(std::move(server)) {}
  ~ClientTelemetry() override;

  bool hasClient() const override { return client_ != nullptr; }
  void start(const Context& ctx) override;
  std::string installID() const override;
  checkResult checkNow(const Context& ctx) override;
  UpdateStatus updateStatus() const override;
  bool checkPending() const override;
  void shutdown() override;

  // Takes one report outcome into the status; logs what is noteworthy and
  // tells the window. Returns the class of the outcome.
  checkResult record(const fleet::telemetry::Result& result, const Error& err);

 private:
  friend std::unique_ptr<TelemetryAdapter> newTelemetryWith(const std::string&, const std::string&,
                                                            UsageFunc,
                                                            std::shared_ptr<fleet::http::Client>,
                                                            fleet::telemetry::Sleeper);
  std::shared_ptr<fleet::telemetry::Client> client_;
  bool sentOK_ = false;
  bool disabled_ = false;
  std::optional<fleet::update::Info> update_;
  bool updateAnswered_ = false;
  bool checked_ = false;
  Clock::time_point lastCheck_{};
  checkResult lastResult_ = checkOK;
};

// An adapter without a client: reporting is off for this run.
std::unique_ptr<TelemetryAdapter> newTelemetryDisabled(const std::string& server);
// An adapter with a telemetry client for this product. When the client cannot
// be made, the adapter has none and a log line says why.
std::unique_ptr<TelemetryAdapter> newTelemetryAt(const std::string& server,
                                                 const std::string& installIDPath, UsageFunc usage);
// The same with a given HTTP client and wait between background reports (tests).
std::unique_ptr<TelemetryAdapter> newTelemetryWith(const std::string& server,
                                                   const std::string& installIDPath,
                                                   UsageFunc usage,
                                                   std::shared_ptr<fleet::http::Client> http,
                                                   fleet::telemetry::Sleeper sleep);

}  // namespace fv
