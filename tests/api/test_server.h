// A local API server on a free loopback port, serving on a thread of its own.
#pragma once

#include <memory>
#include <thread>

#include "api/server.h"
#include "app/settings.h"
#include "collect/collector.h"

namespace fv::testnet {

// Origins used by the tests, independent of the build's settings.
inline Settings testSettings() {
  Settings s = builtSettings();
  s.productionOrigin = "https://shop.example";
  s.devOrigin = "http://dev.example:9000";
  s.devOrigins = {"http://dev.example:9000", "http://127.0.0.1:9000", "http://localhost:9000"};
  return s;
}

// A collector whose queries return empty records at once.
inline CollectorSources emptySources() {
  CollectorSources s;
  s.slow = [](const Context&) { return slowData{}; };
  s.fast = [](const Context&) { return fastData{}; };
  s.sensors = [](const Context&) { return sensorData{}; };
  return s;
}

// What the server serves, read from a collector.
inline ApiSources collectorSources(Collector& col) {
  ApiSources s;
  Collector* c = &col;
  s.report = [c] { return c->report(); };
  s.ping = [c] {
    Ping p;
    p.ready = c->isReady();
    return p;
  };
  s.isReady = [c] { return c->isReady(); };
  s.onReady = [c](std::function<void()> fn) { c->onReady(std::move(fn)); };
  return s;
}

// The server's settings as the entry point makes them, with the test origins.
inline ApiConfig apiConfig(Collector& col, bool dev) {
  SettingsOverride o(testSettings());
  ApiConfig cfg;
  cfg.allowedOrigins = allowedOriginsFor(dev);
  cfg.sources = collectorSources(col);
  return cfg;
}

class RunningServer {
 public:
  RunningServer(Collector& col, bool dev, const ServerOptions& opts = {}) {
    srv = newServer(apiConfig(col, dev), opts);
    auto l = listenTCP("127.0.0.1:0");
    if (!l.ok()) return;
    port = (*l)->port();
    serving =
        std::thread([this, l = std::move(*l)]() mutable { served = srv->serve(std::move(l)); });
  }
  ~RunningServer() { stop(); }

  void stop() {
    if (srv) srv->shutdown();
    if (serving.joinable()) serving.join();
  }

  std::unique_ptr<Server> srv;
  std::thread serving;
  Error served;
  int port = 0;
};

// Makes a collector ready by running one refresh of each kind.
inline void makeReady(Collector& col) {
  col.refreshSlow(Context::background());
  col.refreshFast(Context::background());
}

}  // namespace fv::testnet
