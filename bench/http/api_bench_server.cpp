// Serves the local API on 127.0.0.1:<port> with a collector that is already
// ready and holds the desktop report fixture, for load comparisons. With a
// second argument it first writes the encoded report to that file, so that
// other servers can serve the identical bytes. Runs until it is killed.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "api/server.h"
#include "core/fs.h"
#include "desktop_fixture.h"
#include "report/encode.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s port [report-file]\n", argv[0]);
    return 2;
  }
  auto col = fv::newCollector(fv::desktopSources());
  col->refreshSlow(fv::Context::background());
  col->refreshFast(fv::Context::background());
  if (argc > 2) {
    if (fv::Error e = fv::writeFile(argv[2], fv::encodeReport(col->report()))) {
      std::fprintf(stderr, "%s\n", e.message().c_str());
      return 1;
    }
  }
  fv::ApiConfig cfg;
  cfg.allowedOrigins = {"https://shop.example"};
  cfg.sources.report = [c = col.get()] { return c->report(); };
  cfg.sources.ping = [c = col.get()] {
    fv::Ping p;
    p.ready = c->isReady();
    return p;
  };
  cfg.sources.isReady = [c = col.get()] { return c->isReady(); };
  auto srv = fv::newServer(std::move(cfg));
  auto l = fv::listenTCP(std::string("127.0.0.1:") + argv[1]);
  if (!l.ok()) {
    std::fprintf(stderr, "%s\n", l.error().message().c_str());
    return 1;
  }
  std::fprintf(stderr, "serving on 127.0.0.1:%s\n", argv[1]);
  fv::Error e = srv->serve(std::move(*l));
  std::fprintf(stderr, "%s\n", e.message().c_str());
  return 1;
}
