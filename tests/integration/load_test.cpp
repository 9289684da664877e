// The local API under load and faults, on loopback only: a thousand
// concurrent connections with slow and broken clients among them, while the
// ping route keeps answering. Every phase is bounded in time.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "desktop_fixture.h"
#include "test_net.h"
#include "test_server.h"

namespace fv::testnet {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Pings on fresh connections every 50 ms until stopped; keeps the worst case.
class Pinger {
 public:
  explicit Pinger(int port) : port_(port), t_([this] { run(); }) {}
  ~Pinger() { stop(); }
  void stop() {
    stop_ = true;
    if (t_.joinable()) t_.join();
  }
  int sent = 0, failed = 0;
  Clock::duration worst{};

 private:
  void run() {
    while (!stop_) {
      auto start = Clock::now();
      // Generous: under wine every socket call goes through one server
      // process, and a ping queues behind the whole burst.
      Reply r = roundTrip(port_, requestText("GET", "/v1/ping", port_), 15000ms);
      auto took = Clock::now() - start;
      ++sent;
      if (r.status != 200) ++failed;
      worst = std::max(worst, took);
      std::this_thread::sleep_for(50ms);
    }
  }
  int port_;
  std::atomic<bool> stop_{false};
  std::thread t_;
};

// Waits until the server has no connection task left, up to limit.
bool drains(Server& srv, Clock::duration limit) {
  auto end = Clock::now() + limit;
  while (srv.connections() > 0) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

TEST(ApiLoad, ThousandConnectionsAndSlowlorisWhilePingKeepsAnswering) {
  raiseDescriptorLimit();
  auto col = newCollector(desktopSources());
  makeReady(*col);
  // The second round below reuses the connections of the first; a slow host
  // must not turn it into a test of the idle limit.
  ServerOptions o;
  o.idle = 120s;
  RunningServer s(*col, false, o);
  ASSERT_NE(s.port, 0);
  Pinger pinger(s.port);
  const auto t0 = Clock::now();

  // Slow clients: each trickles a request head one byte every 250 ms.
  std::atomic<int> slowClosed{0};
  std::atomic<int> slowAnswered{0};
  std::vector<std::thread> slow;
  for (int i = 0; i < 8; ++i) {
    slow.emplace_back([&, port = s.port] {
      auto c = Conn::open(port);
      if (!c) return;
      std::string head = "GET /v1/report HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                         "\r\nX-Slow: " + std::string(100, 's');
      auto end = Clock::now() + 10s;
      for (size_t i = 0; !c->closed && Clock::now() < end; ++i) {
        if (i < head.size()) c->send(head.substr(i, 1));
        c->fill(250ms);
      }
      if (c->closed) ++slowClosed;
      if (c->buffer.find("200 OK") != std::string::npos) ++slowAnswered;
    });
  }

  // A thousand connections, each with a report request outstanding at once.
  constexpr int n = 1000;
  std::vector<std::unique_ptr<Conn>> conns;
  conns.reserve(n);
  for (int i = 0; i < n; ++i) {
    auto c = Conn::open(s.port);
    ASSERT_TRUE(c) << "connection " << i;
    conns.push_back(std::move(c));
  }
  const auto connected = Clock::now();
  for (auto& c : conns) ASSERT_TRUE(c->send(requestText("GET", "/v1/report", s.port)));
  int ok = 0;
  for (auto& c : conns) {
    Reply r = readReply(*c, 20s);
    if (r.status == 200 && r.body.find("\"ready\":true") != std::string::npos) ++ok;
  }
  EXPECT_EQ(ok, n);
  EXPECT_GE(s.srv->connections(), n / 2);  // the idle keep-alive connections are still served
  // A second round on the same connections: keep-alive under load.
  for (auto& c : conns) ASSERT_TRUE(c->send(requestText("GET", "/v1/ping", s.port)));
  int again = 0;
  for (auto& c : conns) again += readReply(*c, 20s).status == 200 ? 1 : 0;
  EXPECT_EQ(again, n);
  const auto done = Clock::now();
  // Pings go on while a thousand idle keep-alive connections stay open: a
  // fixed pool of connection threads would be stuck on them.
  std::this_thread::sleep_for(1500ms);
  conns.clear();

  for (auto& t : slow) t.join();
  pinger.stop();
  auto ms = [](Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  };
  std::printf("connect %lld ms, two rounds %lld ms, %d pings, worst ping %lld ms\n",
              static_cast<long long>(ms(connected - t0)),
              static_cast<long long>(ms(done - connected)), pinger.sent,
              static_cast<long long>(ms(pinger.worst)));
  EXPECT_EQ(slowClosed.load(), 8);
  EXPECT_EQ(slowAnswered.load(), 0);
  EXPECT_GT(pinger.sent, 10);
  EXPECT_EQ(pinger.failed, 0);
  EXPECT_EQ(s.srv->usageSummary().at("reports"), n);
  EXPECT_TRUE(drains(*s.srv, 5s)) << s.srv->connections() << " connections left";
}

TEST(ApiLoad, AbruptDisconnectsLeaveNoConnectionBehind) {
  raiseDescriptorLimit();
  auto col = newCollector(desktopSources());
  makeReady(*col);
  RunningServer s(*col, false);
  ASSERT_NE(s.port, 0);
  const std::string full = requestText("GET", "/v1/report", s.port);
  std::vector<std::unique_ptr<Conn>> conns;
  for (int i = 0; i < 300; ++i) {
    auto c = Conn::open(s.port);
    ASSERT_TRUE(c);
    switch (i % 3) {
      case 0:  // half a head, then a reset
        c->send(full.substr(0, full.size() / 2));
        break;
      case 1:  // a whole request, gone before the answer is read
        c->send(full);
        break;
      case 2:  // a whole request and an orderly close of our side
        c->send(full);
        c->shutdownWrite();
        break;
    }
    conns.push_back(std::move(c));
  }
  std::this_thread::sleep_for(100ms);
  for (auto& c : conns) c->abort();
  conns.clear();

  // Reports waiting for readiness when their clients vanish.
  auto notReady = newCollector(emptySources());
  RunningServer waiting(*notReady, false);
  for (int i = 0; i < 50; ++i) {
    auto c = Conn::open(waiting.port);
    ASSERT_TRUE(c);
    c->send(requestText("GET", "/v1/report", waiting.port));
    conns.push_back(std::move(c));
  }
  std::this_thread::sleep_for(200ms);
  for (auto& c : conns) c->abort();
  conns.clear();

  EXPECT_TRUE(drains(*s.srv, 6s)) << s.srv->connections() << " connections left";
  EXPECT_TRUE(drains(*waiting.srv, 2s)) << waiting.srv->connections() << " connections left";
  EXPECT_EQ(waiting.srv->usageSummary().at("reports"), 0);
  EXPECT_EQ(roundTrip(s.port, requestText("GET", "/v1/ping", s.port)).status, 200);
}

}  // namespace
}  // namespace fv::testnet
