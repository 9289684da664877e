#include "fleet/telemetry/client.h"

#include <algorithm>

#include "core/text.h"

namespace fv::fleet::telemetry {

const Error ErrDisabled = Error::sentinel("telemetry: disabled by server");

namespace {

constexpr auto defaultTimeout = std::chrono::seconds(10);
constexpr auto defaultInterval = std::chrono::hours(6);
constexpr size_t maxAnswerBytes = 8192;
constexpr std::string_view disabledMarker = "telemetry_disabled";
// Longer intervals than this are taken as this (about 100 years).
constexpr int64_t maxIntervalMinutes = 100LL * 366 * 24 * 60;

using nlohmann::json;

// A text member: a string, or null / absent for the empty text.
bool textMember(const json& obj, const char* name, std::string& out) {
  auto it = obj.find(name);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

std::optional<update::Info> decodeInfo(const json& v) {
  if (!v.is_object()) return std::nullopt;
  update::Info info;
  if (!textMember(v, "version", info.Version) || !textMember(v, "url", info.URL) ||
      !textMember(v, "sha256", info.SHA256) || !textMember(v, "signature", info.Signature))
    return std::nullopt;
  auto m = v.find("mandatory");
  if (m != v.end() && !m->is_null()) {
    if (!m->is_boolean()) return std::nullopt;
    info.Mandatory = m->get<bool>();
  }
  return info;
}

}  // namespace

std::string NoHostname() { return ""; }

fv::Result<Result> parseAnswer(int status, std::string_view body) {
  if (status == 403 && body.find(disabledMarker) != std::string_view::npos) return ErrDisabled;
  if (status != 200) return Error::make("telemetry: server returned " + std::to_string(status));
  Result r;
  json doc = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !(doc.is_object() || doc.is_null())) return r;
  if (doc.is_null()) return r;
  auto im = doc.find("interval_minutes");
  if (im != doc.end() && !im->is_null()) {
    if (im->is_number_integer() &&
        !(im->is_number_unsigned() && im->get<uint64_t>() > uint64_t(INT64_MAX))) {
      r.IntervalMinutes = im->get<int64_t>();
    } else {
      return Result{};  // not an integer: the answer as a whole is unreadable
    }
  }
  auto up = doc.find("update");
  if (up == doc.end()) return r;
  if (up->is_null()) {
    r.UpdateChecked = true;
    return r;
  }
  if (auto info = decodeInfo(*up)) {
    r.Update = std::move(info);
    r.UpdateChecked = true;
  }
  return r;
}

fv::Result<std::shared_ptr<Client>> Client::New(Config cfg) {
  if (trimSpace(cfg.ServerURL).empty()) return Error::make("telemetry: ServerURL is required");
  if (trimSpace(cfg.Product).empty()) return Error::make("telemetry: Product is required");
  if (cfg.Timeout <= Clock::duration::zero()) cfg.Timeout = defaultTimeout;
  if (cfg.InstallIDPath.empty()) cfg.InstallIDPath = DefaultInstallIDPath(cfg.Product);
  auto id = loadOrCreateInstallID(cfg.InstallIDPath);
  if (!id) return id.error();
  std::shared_ptr<Client> c(new Client(std::move(cfg)));
  c->installID_ = std::move(*id);
  c->http_ = c->cfg_.HTTPClient ? c->cfg_.HTTPClient : http::Client::withTimeout(c->cfg_.Timeout);
  c->interval_ = c->cfg_.Interval;
  return c;
}

Client::~Client() {
  std::lock_guard lock(loopMu_);
  if (stopLoop_) (*stopLoop_)();
  if (loop_.joinable()) loop_.join();
}

std::string Client::pingURL() const {
  std::string base = cfg_.ServerURL;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/api/fleet/v1/ping";
}

std::string Client::requestBody(std::string_view event) const {
  json client = json::object();
  client["os"] = "windows";
  client["version"] = cfg_.Version;
  client["arch"] = "amd64";
  std::string host = cfg_.Hostname ? cfg_.Hostname() : systemHostname();
  host = std::string(trimUnicodeSpace(host));
  if (!host.empty()) client["hostname"] = host;

  json body = json::object();
  body["product"] = cfg_.Product;
  body["install_id"] = installID_;
  body["event"] = std::string(event);
  body["client"] = std::move(client);
  if (cfg_.Usage) {
    auto usage = cfg_.Usage();
    if (!usage.empty()) {
      json u = json::object();
      for (auto& [k, v] : usage) u[k] = v;
      body["usage"] = std::move(u);
    }
  }
  // Objects keep their members sorted by name; invalid UTF-8 becomes U+FFFD.
  return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

fv::Result<Result> Client::Report(const Context& ctx, std::string_view event) {
  http::Request req;
  req.method = "POST";
  req.url = pingURL();
  req.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  req.body = requestBody(event);
  if (Error e = http::validateURL(req.url)) return Error::wrap("telemetry: request: ", e);

  std::string answer;
  int status = 0;
  http::Outcome out = http_->send(
      ctx, req,
      [&](const http::Response& r) {
        status = r.status;
        return true;
      },
      [&](std::string_view chunk) {
        size_t room = maxAnswerBytes - answer.size();
        answer.append(chunk.substr(0, room));
        return answer.size() < maxAnswerBytes;
      });
  // A failure while reading the body is ignored: what was read counts.
  if (out.err && !out.gotHead) return Error::wrap("telemetry: send: ", out.err);

  auto r = parseAnswer(status, answer);
  if (r && r->IntervalMinutes > 0 && cfg_.Interval == Clock::duration::zero()) {
    std::lock_guard lock(mu_);
    interval_ = std::chrono::minutes(std::min(r->IntervalMinutes, maxIntervalMinutes));
  }
  return r;
}

Error Client::Ping(const Context& ctx, std::string_view event) {
  return Report(ctx, event).error();
}

Clock::duration Client::currentInterval() const {
  std::lock_guard lock(mu_);
  if (interval_ <= Clock::duration::zero()) return defaultInterval;
  return interval_;
}

void Client::reportError(const Error& err) {
  if (!cfg_.OnError || err.is(ErrCanceled)) return;
  cfg_.OnError(err);
}

bool Client::reportInBackground(const Context& ctx, std::string_view event) {
  auto r = Report(ctx, event);
  if (!r) {
    reportError(r.error());
    return r.error().is(ErrDisabled);
  }
  if (cfg_.OnReport) cfg_.OnReport(*r);
  return false;
}

void Client::loop(Context ctx) {
  if (reportInBackground(ctx, "launch")) return;
  for (;;) {
    if (ctx.done()) return;
    Clock::duration wait = currentInterval();
    bool elapsed = cfg_.Sleep ? cfg_.Sleep(ctx, wait) : ctx.sleepFor(wait);
    if (!elapsed || ctx.done()) return;
    if (reportInBackground(ctx, "periodic")) return;
  }
}

void Client::Start(const Context& ctx) {
  std::lock_guard lock(loopMu_);
  if (loop_.joinable()) return;  // one loop per client
  auto [child, cancel] = Context::withCancel(ctx);
  stopLoop_ = cancel;
  loop_ = std::jthread([this, child = child] { loop(child); });
}

}  // namespace fv::fleet::telemetry
