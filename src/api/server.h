// The loopback HTTP server that serves the report to the shop's page.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <system_error>

#include "api/routes.h"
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

// Opens a listener on host:port ("127.0.0.1:47821"; port 0 picks a free one),
// not inherited by child processes. A port another program listens on fails
// here.
Result<std::unique_ptr<Listener>> listenTCP(const std::string& address);

// What the entry point hands the server.
struct ApiConfig {
  // Browser origins that may read the answers (exact match).
  std::set<std::string> allowedOrigins;
  // The port whose loopback names the Host header must carry; 0: the port
  // of the listener that serve() is given.
  int port = 0;
  ApiSources sources;
  // Counter of ready reports served, read by usageSummary(); the server
  // keeps one of its own when this is null.
  std::atomic<int64_t>* reports = nullptr;
};

class Server {
 public:
  virtual ~Server() = default;
  // Serves on the calling thread until shutdown(); returns no error when
  // shutdown ended it.
  virtual Error serve(std::unique_ptr<Listener> listener) = 0;
  // Graceful stop, at most 3 seconds: stops accepting, closes idle
  // connections, lets answers in flight finish.
  virtual void shutdown() = 0;
  // {"reports": number of ready reports served}.
  virtual std::map<std::string, int64_t> usageSummary() const = 0;
  // Connections open right now (for tests and diagnostics).
  virtual int connections() const = 0;
};

// Tunables for tests; the program uses the defaults.
struct ServerOptions {
  std::chrono::milliseconds readyWait = reportReadyWait;
  std::chrono::milliseconds readHeader = readHeaderTimeout;
  std::chrono::milliseconds idle = idleTimeout;
  std::chrono::milliseconds grace = shutdownGrace;
  // Called after each answer of the handler chain has been built, with the
  // request's method and path and the status.
  std::function<void(const std::string& method, const std::string& path, int status)> onAnswer;
  // Called when a request starts waiting for readiness, with its path.
  std::function<void(const std::string& path)> onWait;
  // Fault seam: called after every completed accept; an error it returns is
  // handled as if the accept itself had failed with it.
  std::function<std::error_code()> acceptFault;
};

std::unique_ptr<Server> newServer(ApiConfig cfg, const ServerOptions& opts = {});

// Keeps an accepted connection's socket from being inherited by child
// processes.
void keepFromChildren(Listener::Socket s);

}  // namespace fv
