// The loopback HTTP server that serves the report to the shop's page.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "collect/collector.h"
#include "core/error.h"

namespace fv {

// Longest wait of a report request for the collector's first readiness.
inline constexpr std::chrono::milliseconds reportReadyWait{3500};
// Time limits of the HTTP server.
inline constexpr std::chrono::seconds readHeaderTimeout{5};
inline constexpr std::chrono::seconds idleTimeout{30};
inline constexpr std::chrono::seconds shutdownGrace{3};

// An open TCP listener on the loopback interface, handed to Server::serve.
// The socket is listening from the moment listenTCP returns.
class Listener {
 public:
  using Socket = std::uintptr_t;
  explicit Listener(Socket s, int port) : sock_(s), port_(port) {}
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  int port() const { return port_; }
  Socket socket() const { return sock_; }
  // Hands the socket over; the listener no longer closes it.
  Socket release();

 private:
  Socket sock_;
  int port_;
};

// Opens a listener on host:port ("127.0.0.1:47821"; port 0 picks a free one).
// The address is used exclusively: a port another program listens on fails here.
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
  // Connection tasks running right now (for tests and diagnostics).
  virtual int connections() const = 0;
};

// Tunables for tests; the program uses the defaults.
struct ServerOptions {
  std::chrono::milliseconds readyWait = reportReadyWait;
  std::chrono::milliseconds readHeader = readHeaderTimeout;
  std::chrono::milliseconds idle = idleTimeout;
  std::chrono::milliseconds grace = shutdownGrace;
  // Connections served at the same time, each on a thread of its own; further
  // connections wait in the listen queue until one ends.
  int maxConnections = 2048;
  // Called on the connection's thread after each answer of the handler chain
  // has been built, with the request's method and path and the status.
  std::function<void(const std::string& method, const std::string& path, int status)> onAnswer;
};

std::unique_ptr<Server> newServer(Collector& col, bool dev);
std::unique_ptr<Server> newServer(Collector& col, bool dev, const ServerOptions& opts);

}  // namespace fv
