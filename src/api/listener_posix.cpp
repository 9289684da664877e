// Loopback listener on POSIX sockets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "api/routes.h"
#include "api/server.h"

namespace fv {
namespace {

// Deep enough that a burst of connections waits in the kernel instead of
// being refused while the accept loop starts their tasks.
constexpr int listenBacklog = 1024;

Error sysError(const std::string& address, const char* op, int code) {
  return Error::make("listen tcp " + address + ": " + op + ": " + std::strerror(code));
}

}  // namespace

Listener::~Listener() {
  if (sock_ != static_cast<Socket>(-1)) ::close(static_cast<int>(sock_));
}

Listener::Socket Listener::release() {
  Socket s = sock_;
  sock_ = static_cast<Socket>(-1);
  return s;
}

Result<std::unique_ptr<Listener>> listenTCP(const std::string& address) {
  auto hp = splitHostPort(address);
  in_addr ip{};
  if (!hp || inet_pton(AF_INET, hp->first.c_str(), &ip) != 1)
    return Error::make("listen tcp " + address + ": not an IPv4 address and port");

  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return sysError(address, "socket", errno);
  // SO_REUSEADDR only lets the port be bound again while old connections
  // linger in TIME_WAIT; a second listener on the same port is still refused.
  int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);

  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(hp->second));
  sa.sin_addr = ip;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    int e = errno;
    ::close(fd);
    return sysError(address, "bind", e);
  }
  if (::listen(fd, listenBacklog) != 0) {
    int e = errno;
    ::close(fd);
    return sysError(address, "listen", e);
  }
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  return std::make_unique<Listener>(static_cast<Listener::Socket>(fd), ntohs(sa.sin_port));
}

void keepFromChildren(Listener::Socket s) {
  int fd = static_cast<int>(s);
  int flags = fcntl(fd, F_GETFD);
  if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

}  // namespace fv
