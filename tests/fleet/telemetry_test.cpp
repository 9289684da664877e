#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>

#include "core/fs.h"
#include "fake_transport.h"
#include "fleet/telemetry/client.h"
#include "test_support.h"

namespace fv::fleet::telemetry {
namespace {

using namespace std::chrono_literals;
using fv::fleet::testing::FakeAnswer;
using fv::fleet::testing::FakeTransport;
using fv::testsupport::TempDir;

class TelemetryTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::shared_ptr<FakeTransport> fake = std::make_shared<FakeTransport>();

  Config config() {
    Config c;
    c.ServerURL = "http://fleet.example:9000";
    c.Product = "fenwaite-vantrel";
    c.Version = "1.2.0";
    c.InstallIDPath = dir.file("install-id");
    c.Hostname = NoHostname;
    c.HTTPClient = std::make_shared<http::Client>(fake, 5s);
    return c;
  }
  std::shared_ptr<Client> make(Config c) {
    auto r = Client::New(std::move(c));
    EXPECT_TRUE(r.ok()) << r.error().message();
    return r.ok() ? *r : nullptr;
  }
};

TEST_F(TelemetryTest, RequestBytesAreCompactAndSorted) {
  ASSERT_FALSE(writeInstallID(dir.file("install-id"), "0123456789abcdef0123456789abcdef"));
  fake->answers = {{200, "{}"}};
  Config c = config();
  c.Hostname = [] { return std::string("  pc-01\n"); };
  c.Usage = [] { return std::map<std::string, nlohmann::json>{{"reports", 3}, {"a", "x"}}; };
  auto client = make(c);
  ASSERT_TRUE(client->Report(Context::background(), "launch").ok());

  auto reqs = fake->requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].url, "http://fleet.example:9000/api/fleet/v1/ping");
  EXPECT_EQ(reqs[0].body,
            R"({"client":{"arch":"amd64","hostname":"pc-01","os":"windows","version":"1.2.0"},)"
            R"("event":"launch","install_id":"0123456789abcdef0123456789abcdef",)"
            R"("product":"fenwaite-vantrel","usage":{"a":"x","reports":3}})");
  using H = std::pair<std::string, std::string>;
  EXPECT_EQ(reqs[0].headers,
            (std::vector<H>{{"Content-Type", "application/json"}, {"Accept", "application/json"}}));
}

TEST_F(TelemetryTest, OptionalMembersAreLeftOut) {
  ASSERT_FALSE(writeInstallID(dir.file("install-id"), "abcdefgh"));
  Config c = config();
  c.Version = "";
  c.Usage = [] { return std::map<std::string, nlohmann::json>{}; };
  auto client = make(c);
  EXPECT_EQ(client->requestBody("shutdown"),
            R"({"client":{"arch":"amd64","os":"windows","version":""},"event":"shutdown",)"
            R"("install_id":"abcdefgh","product":"fenwaite-vantrel"})");
}

TEST_F(TelemetryTest, TrailingSlashesAreDropped) {
  for (std::string url : {"http://h:1", "http://h:1/", "http://h:1///"}) {
    Config c = config();
    c.ServerURL = url;
    EXPECT_EQ(make(c)->pingURL(), "http://h:1/api/fleet/v1/ping") << url;
  }
}

TEST_F(TelemetryTest, NewRequiresServerAndProduct) {
  Config c = config();
  c.ServerURL = " \t";
  EXPECT_EQ(Client::New(c).error().message(), "telemetry: ServerURL is required");
  c = config();
  c.Product = "  ";
  EXPECT_EQ(Client::New(c).error().message(), "telemetry: Product is required");
  // The ID is created once, at construction, and kept.
  auto client = make(config());
  EXPECT_EQ(*readFile(dir.file("install-id")), client->InstallID() + "\n");
}

TEST(TelemetryAnswerTest, StatusAndBodyRules) {
  struct Case {
    int status;
    std::string body;
    std::string err;  // expected error text; empty for success
    int64_t minutes = 0;
    bool hasUpdate = false;
    bool checked = false;
  } cases[] = {
      {403, R"({"error":"telemetry_disabled"})", "telemetry: disabled by server"},
      {403, "forbidden", "telemetry: server returned 403"},
      {500, "telemetry_disabled", "telemetry: server returned 500"},
      {404, "", "telemetry: server returned 404"},
      {200, "", ""},
      {200, "not json", ""},
      {200, "[1,2]", ""},
      {200, "null", ""},
      {200, R"({"interval_minutes":30})", "", 30},
      {200, R"({"interval_minutes":-5,"other":1})", "", -5},
      {200, R"({"interval_minutes":"30","update":null})", ""},  // unreadable as a whole
      {200, R"({"interval_minutes":1.5})", ""},
      {200, R"({"update":null})", "", 0, false, true},
      {200, R"({"update": null })", "", 0, false, true},
      {200, R"({"update":"1.3.0"})", "", 0, false, false},
      {200, R"({"update":{"version":1}})", "", 0, false, false},
      {200, R"({"update":{}})", "", 0, true, true},
      {200, R"({"interval_minutes":60,"update":{"version":"1.3.0","mandatory":true}})", "", 60,
       true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    auto r = parseAnswer(c.status, c.body);
    if (!c.err.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message(), c.err);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->IntervalMinutes, c.minutes);
    EXPECT_EQ(r->Update.has_value(), c.hasUpdate);
    EXPECT_EQ(r->UpdateChecked, c.checked);
  }
  auto disabled = parseAnswer(403, "telemetry_disabled");
  EXPECT_TRUE(disabled.error().is(ErrDisabled));

  auto offer = parseAnswer(200, R"({"update":{"version":"1.3.0","url":"http://d/x.exe",
      "sha256":"AB","signature":"c2ln","mandatory":true,"extra":[1]}})");
  ASSERT_TRUE(offer.ok() && offer->Update);
  EXPECT_EQ(offer->Update->Version, "1.3.0");
  EXPECT_EQ(offer->Update->URL, "http://d/x.exe");
  EXPECT_EQ(offer->Update->SHA256, "AB");
  EXPECT_EQ(offer->Update->Signature, "c2ln");
  EXPECT_TRUE(offer->Update->Mandatory);
}

TEST_F(TelemetryTest, OnlyTheFirst8192BytesAreRead) {
  std::string late = std::string(8192, ' ') + "telemetry_disabled";
  std::string early = std::string(8192 - 18, ' ') + "telemetry_disabled" + std::string(5000, ' ');
  fake->answers = {{403, late}, {403, early}};
  auto client = make(config());
  auto r1 = client->Report(Context::background(), "periodic");
  EXPECT_EQ(r1.error().message(), "telemetry: server returned 403");
  auto r2 = client->Report(Context::background(), "periodic");
  EXPECT_TRUE(r2.error().is(ErrDisabled));
}

TEST_F(TelemetryTest, TransportFailuresAreWrapped) {
  fake->answers = {{0, "", Error::wrap("dial: ", ErrDeadlineExceeded)}};
  auto client = make(config());
  auto r = client->Report(Context::background(), "launch");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "telemetry: send: dial: context deadline exceeded");
  EXPECT_TRUE(r.error().is(ErrDeadlineExceeded));

  // A failure while reading the body keeps what was read.
  fake->answers = {{200, R"({"interval_minutes":7})", {}, Error::make("connection reset")}};
  auto partial = client->Report(Context::background(), "launch");
  ASSERT_TRUE(partial.ok());
  EXPECT_EQ(partial->IntervalMinutes, 7);

  Config c = config();
  c.ServerURL = "fleet.example";
  auto bad = make(c)->Report(Context::background(), "launch");
  EXPECT_EQ(bad.error().message().rfind("telemetry: request: ", 0), 0u) << bad.error().message();
}

TEST_F(TelemetryTest, IntervalRules) {
  struct Case {
    Clock::duration configured;
    std::string answer;
    Clock::duration want;
  } cases[] = {
      {0s, R"({"interval_minutes":30})", 30min},
      {1h, R"({"interval_minutes":30})", 1h},
      {0s, R"({"interval_minutes":0})", 6h},
      {0s, R"({"interval_minutes":-3})", 6h},
      {0s, R"({})", 6h},
      {2h, R"({})", 2h},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    fake->answers = {{200, c.answer}};
    Config cfg = config();
    cfg.Interval = c.configured;
    auto client = make(cfg);
    auto r = client->Report(Context::background(), "periodic");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(client->currentInterval(), c.want);
  }
  // A later answer without a value leaves the server's earlier choice in place.
  fake = std::make_shared<FakeTransport>();
  fake->answers = {{200, R"({"interval_minutes":45})"}, {200, R"({"interval_minutes":0})"}};
  auto client = make(config());
  ASSERT_TRUE(client->Report(Context::background(), "periodic").ok());
  auto r = client->Report(Context::background(), "periodic");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(client->currentInterval(), 45min);
}

// Records every wait of the background loop instead of sleeping.
struct Recorder {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Clock::duration> waits;
  std::vector<std::string> errors;
  int reports = 0;
  bool ended = false;
};

TEST_F(TelemetryTest, BackgroundLoopUsesTheServersIntervalAndStopsWhenDisabled) {
  fake->answers = {{200, R"({"interval_minutes":30})"},
                   {500, ""},
                   {200, R"({"interval_minutes":90})"},
                   {403, "telemetry_disabled"},
                   {200, "{}"}};
  Recorder rec;
  Config c = config();
  c.Sleep = [&](const Context&, Clock::duration d) {
    std::lock_guard lock(rec.mu);
    rec.waits.push_back(d);
    return true;
  };
  c.OnReport = [&](const Result&) {
    std::lock_guard lock(rec.mu);
    rec.reports++;
  };
  c.OnError = [&](const Error& e) {
    std::lock_guard lock(rec.mu);
    rec.errors.push_back(e.message());
  };
  c.OnError = [&](const Error& e) {
    std::lock_guard lock(rec.mu);
    rec.errors.push_back(e.message());
    if (e.is(ErrDisabled)) rec.ended = true;
    rec.cv.notify_all();
  };
  auto client = make(c);
  client->Start(Context::background());
  {
    std::unique_lock lock(rec.mu);
    ASSERT_TRUE(rec.cv.wait_for(lock, 10s, [&] { return rec.ended; }));
  }
  Context().sleepFor(50ms);  // a loop that went on would send a fifth report
  client.reset();

  auto reqs = fake->requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_NE(reqs[0].body.find(R"("event":"launch")"), std::string::npos);
  for (size_t i = 1; i < reqs.size(); ++i)
    EXPECT_NE(reqs[i].body.find(R"("event":"periodic")"), std::string::npos);
  // The interval is read afresh for every wait; a failed report changes nothing.
  EXPECT_EQ(rec.waits, (std::vector<Clock::duration>{30min, 30min, 90min}));
  EXPECT_EQ(rec.reports, 2);
  EXPECT_EQ(rec.errors, (std::vector<std::string>{"telemetry: server returned 500",
                                                  "telemetry: disabled by server"}));
  // Reports asked for by the owner keep working after the loop ended.
}

TEST_F(TelemetryTest, ReportsStillWorkAfterTheLoopWasDisabled) {
  fake->answers = {{403, "telemetry_disabled"}, {200, R"({"update":null})"}};
  Config c = config();
  c.Sleep = [](const Context&, Clock::duration) { return true; };
  auto client = make(c);
  client->Start(Context::background());
  for (int i = 0; i < 200 && fake->requests().empty(); ++i) Context().sleepFor(5ms);
  auto r = client->Report(Context::background(), "periodic");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->UpdateChecked);
  EXPECT_FALSE(client->Ping(Context::background(), "shutdown"));
}

TEST_F(TelemetryTest, CancellingDuringABackgroundReportEndsTheLoopSilently) {
  fake->answers = {{200, "", {}, {}, /*waitForContext=*/true}};
  std::atomic<int> errors{0}, sleeps{0};
  Config c = config();
  c.OnError = [&](const Error&) { errors++; };
  c.Sleep = [&](const Context&, Clock::duration) {
    sleeps++;
    return true;
  };
  auto client = make(c);
  auto [ctx, cancel] = Context::withCancel(Context::background());
  client->Start(ctx);
  for (int i = 0; i < 400 && fake->requests().empty(); ++i) Context().sleepFor(5ms);
  ASSERT_EQ(fake->requests().size(), 1u);
  cancel();
  client.reset();
  EXPECT_EQ(errors.load(), 0);
  EXPECT_EQ(sleeps.load(), 0);
  EXPECT_EQ(fake->requests().size(), 1u);
}

TEST_F(TelemetryTest, CancellingDuringTheWaitEndsTheLoop) {
  fake->answers = {{200, "{}"}};
  Config c = config();
  auto [ctx, cancel] = Context::withCancel(Context::background());
  c.Sleep = [cancel = cancel](const Context& waitCtx, Clock::duration) {
    cancel();
    return waitCtx.sleepFor(1h);  // returns at once: the context has ended
  };
  auto client = make(c);
  client->Start(ctx);
  client.reset();
  EXPECT_EQ(fake->requests().size(), 1u);
}

TEST_F(TelemetryTest, ATimeOutIsReportedButNotACancellation) {
  std::vector<std::string> errors;
  fake->answers = {{0, "", Error::wrap("winhttp: ", ErrDeadlineExceeded)},
                   {0, "", Error::wrap("x: ", ErrCanceled)},
                   {403, "telemetry_disabled"}};
  Config c = config();
  c.Sleep = [](const Context&, Clock::duration) { return true; };
  c.OnError = [&](const Error& e) { errors.push_back(e.message()); };
  std::atomic<bool> disabled{false};
  c.OnError = [&](const Error& e) {
    errors.push_back(e.message());
    if (e.is(ErrDisabled)) disabled = true;
  };
  auto client = make(c);
  client->Start(Context::background());
  for (int i = 0; i < 1000 && !disabled; ++i) Context().sleepFor(5ms);
  client.reset();
  EXPECT_EQ(errors, (std::vector<std::string>{"telemetry: send: winhttp: context deadline exceeded",
                                              "telemetry: disabled by server"}));
}

}  // namespace
}  // namespace fv::fleet::telemetry
