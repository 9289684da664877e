// The loopback HTTP server that serves the report to the shop's page.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/error.h"
#include "report/collector.h"

namespace fv {

// An open TCP listener on the loopback port, handed to Server::serve.
class Listener {
 public:
  virtual ~Listener() = default;
};

// Opens a listener on host:port ("127.0.0.1:47821").
Result<std::unique_ptr<Listener>> listenTCP(const std::string& address);

class Server {
 public:
  virtual ~Server() = default;
  // Serves until shutdown(); returns no error when shutdown ended it.
  virtual Error serve(std::unique_ptr<Listener> listener) = 0;
  // Graceful stop, at most 3 seconds.
  virtual void shutdown() = 0;
  // {"reports": number of ready reports served}.
  virtual std::map<std::string, int64_t> usageSummary() const = 0;
};

std::unique_ptr<Server> newServer(Collector& col, bool dev);

}  // namespace fv
