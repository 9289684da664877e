// The local API over real loopback sockets: routes, origin handling, method
// guard, Host check, readiness wait, usage count, keep-alive and time limits.
#include "api/server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "test_net.h"
#include "test_server.h"

namespace fv::testnet {
namespace {

using namespace std::chrono_literals;

const std::string pingReady =
    "{\"app\":\"fenwaite-agent\",\"version\":\"1.2.0\",\"os\":\"windows\",\"ready\":true}\n";

struct Row {
  const char* name;
  bool dev;
  std::string method;
  std::string path;
  std::vector<std::string> headers;
  int status;
  // Headers that must be present with exactly this value.
  std::vector<std::pair<std::string, std::string>> want;
  // Headers that must be absent.
  std::vector<std::string> absent;
  // Exact body, or a prefix when it ends in '*'.
  std::string body;
};

const std::string prodOrigin = "Origin: https://shop.example";
const std::string localOrigin = "Origin: http://localhost:9000";
const std::string pna = "Access-Control-Request-Private-Network: true";
const std::vector<std::string> allowHeaders = {
    "Access-Control-Allow-Origin", "Access-Control-Allow-Methods", "Access-Control-Max-Age",
    "Access-Control-Allow-Private-Network"};

std::vector<Row> rows() {
  const std::string notFound = "{\"error\":\"not found\"}\n";
  const std::string notAllowed = "{\"error\":\"method not allowed\"}\n";
  return {
      {"preflight, allowed origin, private network",
       false,
       "OPTIONS",
       "/v1/report",
       {prodOrigin, pna},
       204,
       {{"Access-Control-Allow-Origin", "https://shop.example"},
        {"Access-Control-Allow-Methods", "GET, OPTIONS"},
        {"Access-Control-Max-Age", "600"},
        {"Access-Control-Allow-Private-Network", "true"},
        {"Vary", "Origin"}},
       {"Access-Control-Allow-Headers", "Access-Control-Allow-Credentials", "Content-Type"},
       ""},
      {"preflight, private network header not exactly true",
       false,
       "OPTIONS",
       "/v1/report",
       {prodOrigin, "Access-Control-Request-Private-Network: TRUE"},
       204,
       {{"Access-Control-Allow-Origin", "https://shop.example"}, {"Vary", "Origin"}},
       {"Access-Control-Allow-Private-Network"},
       ""},
      {"preflight, disallowed origin",
       false,
       "OPTIONS",
       "/v1/report",
       {"Origin: https://evil.example", pna},
       204,
       {{"Vary", "Origin"}},
       allowHeaders,
       ""},
      {"preflight on an unknown path",
       true,
       "OPTIONS",
       "/nowhere",
       {localOrigin},
       204,
       {{"Access-Control-Allow-Origin", "http://localhost:9000"}, {"Vary", "Origin"}},
       {},
       ""},
      {"report, disallowed origin: full report, no allow headers",
       false,
       "GET",
       "/v1/report",
       {"Origin: https://evil.example"},
       200,
       {{"Vary", "Origin"},
        {"Content-Type", "application/json; charset=utf-8"},
        {"Cache-Control", "no-store"}},
       allowHeaders,
       "{\"app\":\"fenwaite-agent\",\"version\":\"1.2.0\",\"os\":\"windows\",*"},
      {"report, allowed origin",
       false,
       "GET",
       "/v1/report",
       {prodOrigin},
       200,
       {{"Access-Control-Allow-Origin", "https://shop.example"},
        {"Access-Control-Allow-Methods", "GET, OPTIONS"},
        {"Access-Control-Max-Age", "600"},
        {"Vary", "Origin"}},
       {"Access-Control-Allow-Private-Network"},
       "{\"app\":\"fenwaite-agent\"*"},
      {"ping",
       false,
       "GET",
       "/v1/ping",
       {},
       200,
       {{"Vary", "Origin"},
        {"Content-Type", "application/json; charset=utf-8"},
        {"Cache-Control", "no-store"}},
       allowHeaders,
       pingReady},
      {"ping with a query", false, "GET", "/v1/ping?x=1", {}, 200, {}, {}, pingReady},
      {"localhost origin refused in production mode",
       false,
       "GET",
       "/v1/ping",
       {localOrigin},
       200,
       {{"Vary", "Origin"}},
       allowHeaders,
       pingReady},
      {"localhost origin allowed in development mode",
       true,
       "GET",
       "/v1/ping",
       {localOrigin},
       200,
       {{"Access-Control-Allow-Origin", "http://localhost:9000"}},
       {},
       pingReady},
      {"production origin allowed in development mode",
       true,
       "GET",
       "/v1/ping",
       {prodOrigin},
       200,
       {{"Access-Control-Allow-Origin", "https://shop.example"}},
       {},
       pingReady},
      {"origin match is case-sensitive",
       true,
       "GET",
       "/v1/ping",
       {"Origin: HTTP://localhost:9000"},
       200,
       {},
       allowHeaders,
       pingReady},
      {"origin with a trailing slash",
       true,
       "GET",
       "/v1/ping",
       {"Origin: http://localhost:9000/"},
       200,
       {},
       allowHeaders,
       pingReady},
      {"null origin", true, "GET", "/v1/ping", {"Origin: null"}, 200, {}, allowHeaders, pingReady},
      {"POST to the report",
       false,
       "POST",
       "/v1/report",
       {"Content-Length: 0"},
       405,
       {{"Allow", "GET, OPTIONS"}, {"Vary", "Origin"}, {"Cache-Control", "no-store"}},
       {},
       notAllowed},
      {"POST to an unknown path is 405, not 404",
       false,
       "POST",
       "/nowhere",
       {"Content-Length: 0"},
       405,
       {{"Allow", "GET, OPTIONS"}},
       {},
       notAllowed},
      {"DELETE from an allowed origin keeps the allow headers",
       false,
       "DELETE",
       "/v1/ping",
       {prodOrigin},
       405,
       {{"Allow", "GET, OPTIONS"}, {"Access-Control-Allow-Origin", "https://shop.example"}},
       {},
       notAllowed},
      {"PUT",
       false,
       "PUT",
       "/v1/ping",
       {"Content-Length: 0"},
       405,
       {{"Allow", "GET, OPTIONS"}},
       {},
       notAllowed},
      {"HEAD is not allowed",
       false,
       "HEAD",
       "/v1/ping",
       {},
       405,
       {{"Allow", "GET, OPTIONS"}},
       {},
       ""},
      {"trailing slash", false, "GET", "/v1/ping/", {}, 404, {{"Vary", "Origin"}}, {}, notFound},
      {"other case", false, "GET", "/V1/PING", {}, 404, {}, {}, notFound},
      {"root", false, "GET", "/", {}, 404, {}, {}, notFound},
      {"prefix of a route", false, "GET", "/v1/pin", {}, 404, {}, {}, notFound},
  };
}

bool bodyMatches(const std::string& body, const std::string& want) {
  if (!want.empty() && want.back() == '*')
    return body.compare(0, want.size() - 1, want, 0, want.size() - 1) == 0;
  return body == want;
}

TEST(ApiServer, AnswersEveryRowOfTheTable) {
  auto col = newCollector(emptySources());
  makeReady(*col);
  RunningServer prod(*col, false), dev(*col, true);
  ASSERT_NE(prod.port, 0);
  ASSERT_NE(dev.port, 0);
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    int port = row.dev ? dev.port : prod.port;
    Reply r = roundTrip(port, requestText(row.method, row.path, port, row.headers));
    ASSERT_TRUE(r.complete);
    EXPECT_EQ(r.status, row.status);
    for (const auto& [name, value] : row.want) EXPECT_EQ(r.header(name), value) << name;
    for (const auto& name : row.absent) EXPECT_FALSE(r.header(name)) << name;
    EXPECT_TRUE(bodyMatches(r.body, row.body)) << r.body;
    EXPECT_EQ(r.count("Vary"), 1);
    EXPECT_NE(r.header("Access-Control-Allow-Origin"), "*");
  }
}

TEST(ApiServer, ReadyReportsAreCountedAndTheBodyIsTheEncodedReport) {
  auto col = newCollector(emptySources());
  makeReady(*col);
  RunningServer s(*col, false);
  for (int i = 0; i < 3; ++i) {
    Reply r = roundTrip(s.port, requestText("GET", "/v1/report", s.port));
    ASSERT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("\"ready\":true"), std::string::npos);
    EXPECT_EQ(r.body.find("retry_after_ms"), std::string::npos);
    EXPECT_EQ(r.body.back(), '\n');
  }
  // Pings, preflights, refused methods and unknown paths count nothing.
  roundTrip(s.port, requestText("GET", "/v1/ping", s.port));
  roundTrip(s.port, requestText("OPTIONS", "/v1/report", s.port));
  roundTrip(s.port, requestText("POST", "/v1/report", s.port, {"Content-Length: 0"}));
  roundTrip(s.port, requestText("GET", "/v1/report/", s.port));
  EXPECT_EQ(s.srv->usageSummary(), (std::map<std::string, int64_t>{{"reports", 3}}));
}

// A page whose own host name was rebound to 127.0.0.1 sends its own name as
// Host; only the server's loopback names are answered.
TEST(ApiServer, RefusesForeignHostNamesAndCountsNothing) {
  auto col = newCollector(emptySources());
  makeReady(*col);
  RunningServer s(*col, true);
  const std::string p = std::to_string(s.port);
  struct HostCase {
    std::string host;  // empty: no Host header at all
    int status;
  };
  const std::vector<HostCase> cases = {
      {"127.0.0.1:" + p, 200},       {"localhost:" + p, 200}, {"evil.example:" + p, 403},
      {"LOCALHOST:" + p, 403},       {"127.0.0.1", 403},      {"localhost", 403},
      {"127.0.0.1:1" + p, 403},      {"[::1]:" + p, 403},     {"", 403},
      {"127.0.0.1:" + p + ".", 403},
  };
  for (const auto& c : cases) {
    for (const std::string method : {"GET", "OPTIONS"}) {
      SCOPED_TRACE(method + " Host: " + c.host);
      std::string raw = method + " /v1/report HTTP/1.1\r\n";
      if (!c.host.empty()) raw += "Host: " + c.host + "\r\n";
      raw += "Origin: http://localhost:9000\r\n\r\n";
      Reply r = roundTrip(s.port, raw);
      ASSERT_TRUE(r.complete);
      int want = c.status == 200 && method == "OPTIONS" ? 204 : c.status;
      EXPECT_EQ(r.status, want);
      EXPECT_EQ(r.header("Vary"), "Origin");
      if (c.status == 403) {
        EXPECT_EQ(r.body, "{\"error\":\"forbidden\"}\n");
        EXPECT_FALSE(r.header("Access-Control-Allow-Origin"));
      }
    }
  }
  EXPECT_EQ(s.srv->usageSummary().at("reports"), 2);
}

TEST(ApiServer, ReportBeforeReadinessAnswersNotReadyAfterTheWaitAndIsNotCounted) {
  auto col = newCollector(emptySources());
  RunningServer s(*col, false);
  auto start = std::chrono::steady_clock::now();
  Reply r = roundTrip(s.port, requestText("GET", "/v1/report", s.port));
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("\"ready\":false"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("\"retry_after_ms\":1000"), std::string::npos) << r.body;
  EXPECT_GE(took, 3400ms);
  EXPECT_LT(took, 6s);
  EXPECT_EQ(s.srv->usageSummary().at("reports"), 0);
  // The ping tells the same and never waits.
  Reply ping = roundTrip(s.port, requestText("GET", "/v1/ping", s.port));
  EXPECT_NE(ping.body.find("\"ready\":false"), std::string::npos);
}

TEST(ApiServer, ReportWaitEndsWhenTheCollectorBecomesReady) {
  auto col = newCollector(emptySources());
  RunningServer s(*col, false);
  auto c = Conn::open(s.port);
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->send(requestText("GET", "/v1/report", s.port)));
  std::this_thread::sleep_for(300ms);
  auto readyAt = std::chrono::steady_clock::now();
  makeReady(*col);
  Reply r = readReply(*c, 10s);
  ASSERT_EQ(r.status, 200);
  EXPECT_LT(std::chrono::steady_clock::now() - readyAt, 2s);
  EXPECT_NE(r.body.find("\"ready\":true"), std::string::npos);
  EXPECT_EQ(s.srv->usageSummary().at("reports"), 1);
}

TEST(ApiServer, OnlyReadyReportsCount) {
  auto col = newCollector(emptySources());
  ServerOptions o;
  o.readyWait = 200ms;
  RunningServer s(*col, false, o);
  Reply first = roundTrip(s.port, requestText("GET", "/v1/report", s.port));
  EXPECT_NE(first.body.find("\"ready\":false"), std::string::npos);
  makeReady(*col);
  roundTrip(s.port, requestText("GET", "/v1/report", s.port));
  roundTrip(s.port, requestText("GET", "/v1/report", s.port));
  EXPECT_EQ(s.srv->usageSummary().at("reports"), 2);
}

TEST(ApiServer, ClientLeavingDuringTheReadinessWaitEndsTheWait) {
  auto col = newCollector(emptySources());
  std::mutex mu;
  std::optional<std::chrono::steady_clock::time_point> answered;
  ServerOptions o;
  o.onAnswer = [&](const std::string&, const std::string& path, int) {
    std::lock_guard lk(mu);
    if (path == "/v1/report") answered = std::chrono::steady_clock::now();
  };
  RunningServer s(*col, false, o);
  auto c = Conn::open(s.port);
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->send(requestText("GET", "/v1/report", s.port)));
  std::this_thread::sleep_for(300ms);
  auto left = std::chrono::steady_clock::now();
  c.reset();
  std::this_thread::sleep_for(1500ms);
  std::lock_guard lk(mu);
  ASSERT_TRUE(answered) << "the wait went on after the client left";
  EXPECT_LT(*answered - left, 1s);
  EXPECT_EQ(s.srv->usageSummary().at("reports"), 0);
}

TEST(ApiServer, KeepAliveAndPipelinedRequestsShareOneConnection) {
  auto col = newCollector(emptySources());
  makeReady(*col);
  RunningServer s(*col, false);
  auto c = Conn::open(s.port);
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->send(requestText("GET", "/v1/ping", s.port)));
  EXPECT_EQ(readReply(*c, 5s).status, 200);
  // Two requests in one write: two answers, in order.
  ASSERT_TRUE(
      c->send(requestText("GET", "/nowhere", s.port) + requestText("GET", "/v1/ping", s.port)));
  EXPECT_EQ(readReply(*c, 5s).status, 404);
  Reply second = readReply(*c, 5s);
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(second.body, pingReady);
  EXPECT_FALSE(c->closed);
}

TEST(ApiServer, RequestWithABodyClosesTheConnectionAfterTheAnswer) {
  auto col = newCollector(emptySources());
  makeReady(*col);
  RunningServer s(*col, false);
  auto c = Conn::open(s.port);
  ASSERT_TRUE(c);
  // The body looks like a request; it must not be answered as one.
  std::string smuggled = requestText("GET", "/v1/ping", s.port);
  ASSERT_TRUE(c->send(requestText("POST", "/v1/report", s.port,
                                  {"Content-Length: " + std::to_string(smuggled.size())}) +
                      smuggled));
  Reply r = readReply(*c, 5s);
  EXPECT_EQ(r.status, 405);
  EXPECT_EQ(r.header("Connection"), "close");
  EXPECT_TRUE(waitClosed(*c, 5s));
  EXPECT_TRUE(c->buffer.empty()) << c->buffer;
}

TEST(ApiServer, TimeLimitsCloseSilentTricklingAndIdleConnections) {
  auto col = newCollector(emptySources());
  makeReady(*col);
  ServerOptions o;
  o.readHeader = 1000ms;
  o.idle = 1500ms;
  RunningServer s(*col, false, o);

  // Nothing sent at all.
  auto silent = Conn::open(s.port);
  // A head trickled one byte every 100 ms: each read succeeds, the head never ends.
  auto trickle = Conn::open(s.port);
  // One answered request, then idle.
  auto idle = Conn::open(s.port);
  ASSERT_TRUE(silent && trickle && idle);
  ASSERT_TRUE(idle->send(requestText("GET", "/v1/ping", s.port)));
  ASSERT_EQ(readReply(*idle, 5s).status, 200);

  const auto start = std::chrono::steady_clock::now();
  const std::string head = "GET /v1/ping HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.port) +
                           "\r\nX-Slow: " + std::string(200, 'a');
  size_t sent = 0;
  while (!trickle->closed && std::chrono::steady_clock::now() - start < 6s) {
    if (sent < head.size() && !trickle->send(head.substr(sent++, 1))) break;
    trickle->fill(100ms);
  }
  const auto trickleClosed = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(trickle->closed);
  EXPECT_LT(trickleClosed, 2500ms);
  EXPECT_EQ(trickle->buffer.find("200 OK"), std::string::npos);
  EXPECT_TRUE(waitClosed(*silent, 3s));
  EXPECT_TRUE(waitClosed(*idle, 3s));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
}

TEST(ApiServer, MalformedAndOversizedHeadsAreRefusedAndTheServerGoesOn) {
  auto col = newCollector(emptySources());
  makeReady(*col);
  RunningServer s(*col, false);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(s.port) + "\r\n";
  struct Bad {
    const char* name;
    std::string raw;
    int status;
  };
  const std::vector<Bad> bad = {
      {"garbage line", "GARBAGE\r\n\r\n", 400},
      {"unknown version", "GET /v1/ping HTTP/9.9\r\n" + host + "\r\n", 400},
      {"request line without a version", "GET /v1/ping\r\n" + host + "\r\n", 400},
      {"request line over 8 KiB",
       "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n" + host + "\r\n", 414},
      {"one header over 8 KiB",
       "GET /v1/ping HTTP/1.1\r\n" + host + "X-Big: " + std::string(9000, 'b') + "\r\n\r\n", 400},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.name);
    auto c = Conn::open(s.port);
    ASSERT_TRUE(c);
    c->send(b.raw);
    Reply r = readReply(*c, 5s);
    EXPECT_EQ(r.status, b.status);
    EXPECT_TRUE(waitClosed(*c, 5s));
  }
  // Many small headers adding up to more than 1 MiB: cut off, never answered 200.
  {
    auto c = Conn::open(s.port);
    ASSERT_TRUE(c);
    std::string many = "GET /v1/ping HTTP/1.1\r\n" + host;
    while (many.size() < (1u << 20) + 4096) many += "X-Filler: " + std::string(100, 'c') + "\r\n";
    c->send(many + "\r\n");
    EXPECT_TRUE(waitClosed(*c, 10s));
    EXPECT_EQ(c->buffer.find("200 OK"), std::string::npos);
  }
  Reply ok = roundTrip(s.port, requestText("GET", "/v1/ping", s.port));
  EXPECT_EQ(ok.status, 200);
}

TEST(ApiServer, ShutdownClosesIdleConnectionsEndsWaitsAndServeReturnsNoError) {
  auto col = newCollector(emptySources());  // never ready
  RunningServer s(*col, false);
  auto idle = Conn::open(s.port);
  auto waiting = Conn::open(s.port);
  ASSERT_TRUE(idle && waiting);
  ASSERT_TRUE(idle->send(requestText("GET", "/v1/ping", s.port)));
  ASSERT_EQ(readReply(*idle, 5s).status, 200);
  ASSERT_TRUE(waiting->send(requestText("GET", "/v1/report", s.port)));
  std::this_thread::sleep_for(200ms);

  auto start = std::chrono::steady_clock::now();
  s.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_FALSE(s.served) << s.served.message();
  EXPECT_TRUE(waitClosed(*idle, 2s));
  Reply r = readReply(*waiting, 2s);  // the waiting report is still answered
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Connection"), "close");
  EXPECT_FALSE(Conn::open(s.port));  // the port is closed
}

TEST(ApiServer, ShutdownBeforeServeMakesServeReturnAtOnce) {
  auto col = newCollector(emptySources());
  SettingsOverride o(testSettings());
  auto srv = newServer(*col, false);
  srv->shutdown();
  auto l = listenTCP("127.0.0.1:0");
  ASSERT_TRUE(l.ok());
  EXPECT_FALSE(srv->serve(std::move(*l)));
}

TEST(ApiListener, OpensTheAddressExclusively) {
  auto first = listenTCP("127.0.0.1:0");
  ASSERT_TRUE(first.ok()) << first.error().message();
  const int port = (*first)->port();
  EXPECT_GT(port, 0);
  auto second = listenTCP("127.0.0.1:" + std::to_string(port));
  ASSERT_FALSE(second.ok());
  EXPECT_NE(second.error().message().find("127.0.0.1:" + std::to_string(port)), std::string::npos);
  first = Error::make("closed");  // drops the first listener
  EXPECT_TRUE(listenTCP("127.0.0.1:" + std::to_string(port)).ok());
  for (const char* bad : {"localhost:0", "127.0.0.1", "127.0.0.1:x", "127.0.0.1:70000"})
    EXPECT_FALSE(listenTCP(bad).ok()) << bad;
}

}  // namespace
}  // namespace fv::testnet
