// A small raw HTTP client for tests: real loopback sockets, requests written
// byte for byte (malformed ones too), answers parsed just enough to check
// status, headers and body.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fv::testnet {

using std::chrono::milliseconds;

class Conn {
 public:
  // Connects to 127.0.0.1:port; nullptr when the connection fails.
  static std::unique_ptr<Conn> open(int port);
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  bool send(std::string_view data);
  // Reads what arrives within timeout into the buffer. Returns false when the
  // peer closed (or the connection broke), true otherwise.
  bool fill(milliseconds timeout);
  // Stops sending (the server sees the end of the request stream).
  void shutdownWrite();
  // Closes at once, with a reset instead of an orderly close.
  void abort();

  std::string buffer;  // received and not yet consumed
  bool closed = false;

 private:
  explicit Conn(std::intptr_t s) : sock_(s) {}
  std::intptr_t sock_;
};

struct Reply {
  bool complete = false;
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // Value of the first header with that name (case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
  int count(std::string_view name) const;
};

// Reads one answer (head plus Content-Length body) within timeout. For a
// HEAD request pass head=true: the answer then has no body.
Reply readReply(Conn& c, milliseconds timeout, bool head = false);
// Reads until the peer closes; true when that happens within timeout.
bool waitClosed(Conn& c, milliseconds timeout);

// One request on a fresh connection.
Reply roundTrip(int port, const std::string& raw, milliseconds timeout = milliseconds(10000));

// "METHOD path HTTP/1.1" with Host 127.0.0.1:port and the extra header lines.
std::string requestText(const std::string& method, const std::string& path, int port,
                        const std::vector<std::string>& headers = {});

// Raises the limit of open descriptors as far as allowed (POSIX); no-op elsewhere.
void raiseDescriptorLimit();

// What this process has used so far: CPU time (user + system) and the times
// its threads gave up the processor to wait (-1 where the system does not
// count them).
struct ProcessUse {
  milliseconds cpu{0};
  long long waits = -1;
};
ProcessUse processUse();

}  // namespace fv::testnet
