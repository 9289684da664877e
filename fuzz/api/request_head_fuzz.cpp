// Feeds arbitrary bytes to the local API as one connection's request stream
// and reads until the server closes. The server runs in this process, so
// the head parser, the connection loop and the handler chain are all covered.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "test_net.h"
#include "test_server.h"

namespace {

struct Fixture {
  Fixture() : col(fv::newCollector(fv::testnet::emptySources())) {
    fv::testnet::makeReady(*col);
    fv::ServerOptions o;
    o.readyWait = std::chrono::milliseconds(10);
    o.readHeader = std::chrono::milliseconds(200);
    o.idle = std::chrono::milliseconds(200);
    server = std::make_unique<fv::testnet::RunningServer>(*col, true, o);
  }
  std::unique_ptr<fv::Collector> col;
  std::unique_ptr<fv::testnet::RunningServer> server;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture f;
  auto c = fv::testnet::Conn::open(f.server->port);
  if (!c) return 0;
  c->send(std::string_view(reinterpret_cast<const char*>(data), size));
  c->shutdownWrite();
  fv::testnet::waitClosed(*c, std::chrono::milliseconds(2000));
  return 0;
}
