// The fleet library against real HTTP servers on the loopback interface,
// through the platform's own transport.
#include <gtest/gtest.h>
#include <sodium.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "core/fs.h"
#include "fleet/telemetry/client.h"
#include "fleet/update/fetch.h"
#include "fleet/update/swap.h"
#include "test_http_server.h"
#include "test_support.h"

namespace fv::fleet {
namespace {

using namespace std::chrono_literals;
using fv::testsupport::TempDir;

// A loopback server whose handlers end promptly when the test is over. One
// request per connection: a pooled client connection would keep a server
// thread (and the server's stop) waiting.
class Server : public testhttp::Server {
 public:
  testhttp::Server& http() { return *this; }
};

std::string sha256hex(std::string_view data) {
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  char hex[sizeof d * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, d, sizeof d);
  return hex;
}

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    crypto_sign_keypair(pub_, sec_);
    body_ = std::string(300000, '\0');
    for (size_t i = 0; i < body_.size(); ++i) body_[i] = static_cast<char>(i * 7 + i / 251);
    auto& h = server_.http();
    h.Get("/file", [&](const testhttp::Request&, testhttp::Response& res) {
      res.set_content(body_, "application/octet-stream");
    });
    h.Get("/hop1", [&](const testhttp::Request&, testhttp::Response& res) {
      res.set_redirect("/hop2", 302);
    });
    h.Get("/hop2", [&](const testhttp::Request&, testhttp::Response& res) {
      res.set_redirect(server_.url("/file"), 301);
    });
    for (int code : {403, 404, 410}) {
      h.Get("/status/" + std::to_string(code),
            [code](const testhttp::Request&, testhttp::Response& res) {
              res.status = code;
              res.set_content("no", "text/plain");
            });
    }
    h.Get("/endless", [&](const testhttp::Request&, testhttp::Response& res) {
      res.set_chunked_content_provider("application/octet-stream",
                                       [&](size_t, testhttp::DataSink& sink) {
                                         std::string block(16384, 'e');
                                         return sink.write(block.data(), block.size());
                                       });
    });
    h.Get("/truncated", [&](const testhttp::Request&, testhttp::Response& res) {
      res.set_content_provider(body_.size(), "application/octet-stream",
                               [&](size_t, size_t, testhttp::DataSink& sink) {
                                 sink.write(body_.data(), 1000);
                                 return false;  // the connection breaks off
                               });
    });
    h.Get("/slow", [&](const testhttp::Request&, testhttp::Response& res) {
      res.set_chunked_content_provider("application/octet-stream",
                                       [&](size_t, testhttp::DataSink& sink) {
                                         slowStarted_ = true;
                                         if (!server_.pause(100ms)) return false;
                                         return sink.write("slow", 4);
                                       });
    });
    h.Get("/hang", [&](const testhttp::Request&, testhttp::Response& res) {
      server_.pause(5s);
      res.set_content("late", "text/plain");
    });
  }

  update::Fetcher fetcher(Clock::duration timeout = 20s, int64_t maxBytes = 0) {
    update::Config cfg;
    cfg.Product = "fenwaite-vantrel";
    cfg.PublicKey = std::string(reinterpret_cast<char*>(pub_), sizeof pub_);
    cfg.Timeout = timeout;
    cfg.MaxBytes = maxBytes;
    cfg.TempDir = tmp_.path();
    auto f = update::Fetcher::New(cfg);
    EXPECT_TRUE(f.ok()) << f.error().message();
    return *f;
  }
  update::Info offer(const std::string& path, const std::string& digest) {
    update::Info i{"1.3.0", server_.url(path), digest, "", false};
    std::string payload = update::SignaturePayload("fenwaite-vantrel", i.Version, digest);
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(payload.data()),
                         payload.size(), sec_);
    char b64[sodium_base64_ENCODED_LEN(sizeof sig, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, sig, sizeof sig, sodium_base64_VARIANT_ORIGINAL);
    i.Signature = b64;
    return i;
  }

  Server server_;
  TempDir tmp_;
  TempDir app_;
  unsigned char pub_[crypto_sign_PUBLICKEYBYTES];
  unsigned char sec_[crypto_sign_SECRETKEYBYTES];
  std::string body_;
  std::atomic<bool> slowStarted_{false};
};

TEST_F(DownloadTest, TransportReportsTheFinalResponse) {
  auto transport = http::defaultTransport();
  struct Case {
    std::string path;
    int status;
    int64_t length;
    std::string finalPath;
  } cases[] = {
      {"/hop1", 200, static_cast<int64_t>(body_.size()), "/file"},
      {"/status/410", 410, 2, "/status/410"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    http::Request req;
    req.url = server_.url(c.path);
    http::Response head;
    std::string got;
    http::Outcome out = transport->roundTrip(
        Context::background(), req,
        [&](const http::Response& r) {
          head = r;
          return true;
        },
        [&](std::string_view chunk) {
          got.append(chunk);
          return true;
        });
    EXPECT_FALSE(out.err) << out.err.message();
    EXPECT_TRUE(out.gotHead);
    EXPECT_EQ(head.status, c.status);
    EXPECT_EQ(head.contentLength, c.length);
    EXPECT_EQ(head.url, server_.url(c.finalPath));
    EXPECT_EQ(static_cast<int64_t>(got.size()), c.length);
  }
  // The body sink can stop early without an error.
  http::Request req;
  req.url = server_.url("/endless");
  size_t seen = 0;
  http::Outcome out =
      transport->roundTrip(Context::background(), req, nullptr, [&](std::string_view chunk) {
        seen += chunk.size();
        return seen < 100000;
      });
  EXPECT_FALSE(out.err) << out.err.message();
  EXPECT_GE(seen, 100000u);
}

TEST_F(DownloadTest, GoodOfferThroughRedirectsInstalls) {
  std::string target = app_.file("FenwaiteVantrel.exe");
  ASSERT_FALSE(writeFile(target, "old program"));
  auto d = fetcher().Fetch(Context::background(), offer("/hop1", sha256hex(body_)));
  ASSERT_TRUE(d.ok()) << d.error().message();
  EXPECT_EQ(d->Size, static_cast<int64_t>(body_.size()));
  EXPECT_EQ(*readFile(d->Path), body_);
  ASSERT_FALSE(update::ApplyTo(d->Path, target));
  EXPECT_FALSE(d->Remove());
  EXPECT_EQ(*readFile(target), body_);
  EXPECT_EQ(*readFile(target + ".old"), "old program");
  EXPECT_EQ(tmp_.listing(), "");
}

TEST_F(DownloadTest, TamperedOffersLeaveNothingBehind) {
  std::string target = app_.file("FenwaiteVantrel.exe");
  ASSERT_FALSE(writeFile(target, "old program"));
  std::string digest = sha256hex(body_);
  update::Info wrongSig = offer("/file", digest);
  wrongSig.Version = "9.9.9";
  struct Case {
    std::string name;
    update::Info info;
    int64_t maxBytes;
    std::string text;  // start of the error text
    const Error* is;
  } cases[] = {
      {"signature", wrongSig, 0, "update: release signature mismatch",
       &update::ErrSignatureMismatch},
      {"digest", offer("/file", sha256hex("other")), 0, "update: sha256 mismatch: got " + digest,
       &update::ErrChecksumMismatch},
      {"oversized", offer("/file", digest), 299999,
       "update: download exceeds size limit (299999 bytes)", &update::ErrTooLarge},
      {"endless", offer("/endless", digest), 1000000,
       "update: download exceeds size limit (1000000 bytes)", &update::ErrTooLarge},
      {"403", offer("/status/403", digest), 0, "update: download url expired or tampered",
       &update::ErrURLExpired},
      {"410", offer("/status/410", digest), 0, "update: release was withdrawn",
       &update::ErrWithdrawn},
      {"404", offer("/status/404", digest), 0, "update: server returned 404", nullptr},
      {"truncated", offer("/truncated", digest), 0, "update: download interrupted: ", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = fetcher(20s, c.maxBytes).Fetch(Context::background(), c.info);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message().substr(0, c.text.size()), c.text) << r.error().message();
    if (c.is) {
      EXPECT_TRUE(r.error().is(*c.is));
    }
    EXPECT_EQ(tmp_.listing(), "");
    EXPECT_EQ(*readFile(target), "old program");
  }
}

TEST_F(DownloadTest, TimeLimitCoversTheBody) {
  auto r = fetcher(700ms).Fetch(Context::background(), offer("/slow", sha256hex(body_)));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message().rfind("update: download interrupted: ", 0), 0u)
      << r.error().message();
  EXPECT_TRUE(r.error().is(ErrDeadlineExceeded)) << r.error().message();
  EXPECT_EQ(tmp_.listing(), "");
}

TEST_F(DownloadTest, TimeLimitBeforeTheHead) {
  auto start = Clock::now();
  auto r = fetcher(500ms).Fetch(Context::background(), offer("/hang", sha256hex(body_)));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message().rfind("update: download failed: ", 0), 0u) << r.error().message();
  EXPECT_TRUE(r.error().is(ErrDeadlineExceeded)) << r.error().message();
  EXPECT_LT(Clock::now() - start, 4s) << "the limit ends the wait for the answer";
}

TEST_F(DownloadTest, CancellationMidDownload) {
  auto [ctx, cancel] = Context::withCancel(Context::background());
  std::thread canceller([&, cancel = cancel] {
    while (!slowStarted_) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(300ms);
    cancel();
  });
  auto r = fetcher().Fetch(ctx, offer("/slow", sha256hex(body_)));
  canceller.join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message().rfind("update: download interrupted: ", 0), 0u)
      << r.error().message();
  EXPECT_TRUE(r.error().is(ErrCanceled)) << r.error().message();
  EXPECT_EQ(tmp_.listing(), "");
}

TEST_F(DownloadTest, CancellationWhileTheServerIsSilent) {
  auto [ctx, cancel] = Context::withCancel(Context::background());
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(300ms);
    cancel();
  });
  auto start = Clock::now();
  auto r = fetcher().Fetch(ctx, offer("/hang", sha256hex(body_)));
  canceller.join();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is(ErrCanceled)) << r.error().message();
  EXPECT_LT(Clock::now() - start, 4s) << "cancelling ends the wait for the answer";
}

TEST(TelemetryLoopbackTest, PingExchange) {
  Server server;
  std::mutex mu;
  std::vector<testhttp::Request> seen;
  std::string answer =
      R"({"interval_minutes":30,"update":{"version":"1.3.0","url":"http://d/a.exe",)"
      R"("sha256":"ab","signature":"c2ln","mandatory":true}})";
  int status = 200;
  server.http().Post("/api/fleet/v1/ping",
                     [&](const testhttp::Request& req, testhttp::Response& res) {
                       std::lock_guard lock(mu);
                       seen.push_back(req);
                       res.status = status;
                       res.set_content(answer, "application/json");
                     });
  TempDir dir;
  ASSERT_FALSE(telemetry::writeInstallID(dir.file("install-id"), "0123456789abcdef"));
  telemetry::Config cfg;
  cfg.ServerURL = server.url("//");
  cfg.Product = "fenwaite-vantrel";
  cfg.Version = "1.2.0";
  cfg.InstallIDPath = dir.file("install-id");
  cfg.Hostname = telemetry::NoHostname;
  cfg.Usage = [] { return std::map<std::string, nlohmann::json>{{"reports", 2}}; };
  cfg.Timeout = 5s;
  auto client = telemetry::Client::New(cfg);
  ASSERT_TRUE(client.ok()) << client.error().message();

  auto r = (*client)->Report(Context::background(), "launch");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->IntervalMinutes, 30);
  ASSERT_TRUE(r->Update.has_value());
  EXPECT_EQ(r->Update->Version, "1.3.0");
  EXPECT_TRUE(r->UpdateChecked);
  EXPECT_EQ((*client)->currentInterval(), 30min);
  {
    std::lock_guard lock(mu);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/api/fleet/v1/ping");
    EXPECT_EQ(seen[0].get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(seen[0].get_header_value("Accept"), "application/json");
    EXPECT_EQ(seen[0].body,
              R"({"client":{"arch":"amd64","os":"windows","version":"1.2.0"},"event":"launch",)"
              R"("install_id":"0123456789abcdef","product":"fenwaite-vantrel",)"
              R"("usage":{"reports":2}})");
    status = 403;
    answer = R"({"error":"telemetry_disabled"})";
  }
  EXPECT_TRUE((*client)->Ping(Context::background(), "periodic").is(telemetry::ErrDisabled));
}

TEST(TelemetryLoopbackTest, TimeLimitAndRefusedConnection) {
  Server server;
  server.http().Post("/api/fleet/v1/ping", [&](const testhttp::Request&, testhttp::Response& res) {
    server.pause(5s);
    res.set_content("{}", "application/json");
  });
  TempDir dir;
  telemetry::Config cfg;
  cfg.ServerURL = server.url("");
  cfg.Product = "fenwaite-vantrel";
  cfg.InstallIDPath = dir.file("install-id");
  cfg.Timeout = 400ms;
  auto client = telemetry::Client::New(cfg);
  ASSERT_TRUE(client.ok());
  auto r = (*client)->Report(Context::background(), "launch");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message().rfind("telemetry: send: ", 0), 0u) << r.error().message();
  EXPECT_TRUE(r.error().is(ErrDeadlineExceeded)) << r.error().message();

  // Nothing listens on a port that was just closed.
  std::string closed;
  {
    Server gone;
    closed = gone.url("");
  }
  cfg.ServerURL = closed;
  auto refused = telemetry::Client::New(cfg);
  ASSERT_TRUE(refused.ok());
  auto e = (*refused)->Ping(Context::background(), "launch");
  EXPECT_EQ(e.message().rfind("telemetry: send: ", 0), 0u) << e.message();
  EXPECT_FALSE(e.is(ErrDeadlineExceeded));
}

}  // namespace
}  // namespace fv::fleet
