// The fleet reporting client: small anonymous "ping" reports to the fleet
// server, on start, periodically and on request. The server's answer may set
// the interval, offer a release or switch reporting off for this run.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/context.h"
#include "core/error.h"
#include "fleet/http/transport.h"
#include "fleet/telemetry/install_id.h"
#include "fleet/update/info.h"

namespace fv::fleet::telemetry {

// "telemetry: disabled by server"; matched by identity.
extern const Error ErrDisabled;

// The outcome of one successful report.
struct Result {
  int64_t IntervalMinutes = 0;
  std::optional<update::Info> Update;  // absent: no release on offer
  bool UpdateChecked = false;          // the answer said something about updates
};

// Waits d unless ctx ends first; true when the whole time passed.
using Sleeper = std::function<bool(const Context&, Clock::duration)>;

struct Config {
  std::string ServerURL;  // required; trailing '/' ignored
  std::string Product;    // required
  std::string Version;
  std::string InstallIDPath;  // empty: DefaultInstallIDPath(Product)
  std::function<std::map<std::string, nlohmann::json>()> Usage;
  std::function<std::string()> Hostname;     // absent: the computer's DNS host name
  Clock::duration Interval{};                // zero: the server chooses
  Clock::duration Timeout{};                 // zero or less: 10 s
  std::shared_ptr<http::Client> HTTPClient;  // used as it is when given
  std::function<void(const Error&)> OnError;
  std::function<void(const Result&)> OnReport;
  // The wait between background reports; absent: a real wait on the context.
  Sleeper Sleep;
};

// Always the empty text: keeps the host name out of every report.
std::string NoHostname();

// The computer's DNS host name; empty when unknown.
std::string systemHostname();

class Client {
 public:
  static fv::Result<std::shared_ptr<Client>> New(Config cfg);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends one report with the given event name and reads the answer.
  fv::Result<Result> Report(const Context& ctx, std::string_view event);
  // Starts the background loop ("launch", then "periodic" every interval) and
  // returns at once. The loop ends with ctx, with ErrDisabled, or with the
  // client, whose destructor ends it and waits for it. OnReport and OnError
  // run on the loop, so they must not release the last reference to the
  // client: a thread cannot wait for itself.
  void Start(const Context& ctx);
  // Report without the result and without calling any hook.
  Error Ping(const Context& ctx, std::string_view event);
  const std::string& InstallID() const { return installID_; }

  // The request body of one report (compact JSON, member names sorted).
  std::string requestBody(std::string_view event) const;
  // The address reports are posted to.
  std::string pingURL() const;
  // The wait before the next background report (6 h when nothing was set).
  Clock::duration currentInterval() const;

 private:
  explicit Client(Config cfg) : cfg_(std::move(cfg)) {}
  bool reportInBackground(const Context& ctx, std::string_view event);
  void reportError(const Error& err);
  void loop(Context ctx);

  Config cfg_;
  std::string installID_;
  std::shared_ptr<http::Client> http_;
  mutable std::mutex mu_;
  Clock::duration interval_{};
  std::mutex loopMu_;
  std::optional<Context::CancelFunc> stopLoop_;
  std::jthread loop_;
};

// Judges one answer of the fleet server (status and at most 8192 body bytes).
// Applies nothing; the client applies the interval itself.
fv::Result<Result> parseAnswer(int status, std::string_view body);

}  // namespace fv::fleet::telemetry
