#include "api/server.h"

namespace fv {

Result<std::unique_ptr<Listener>> listenTCP(const std::string& address) {
  return Error::make("listen tcp " + address + ": the local API is not part of this build");
}

namespace {
class NoServer : public Server {
 public:
  Error serve(std::unique_ptr<Listener>) override {
    return Error::make("the local API is not part of this build");
  }
  void shutdown() override {}
  std::map<std::string, int64_t> usageSummary() const override { return {{"reports", 0}}; }
};
}  // namespace

std::unique_ptr<Server> newServer(Collector&, bool) { return std::make_unique<NoServer>(); }

}  // namespace fv
