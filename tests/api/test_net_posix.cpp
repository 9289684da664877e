#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "test_net.h"

namespace fv::testnet {

std::unique_ptr<Conn> Conn::open(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<Conn>(new Conn(fd));
}

Conn::~Conn() {
  if (sock_ >= 0) ::close(static_cast<int>(sock_));
}

bool Conn::send(std::string_view data) {
  while (!data.empty()) {
    auto n = ::send(static_cast<int>(sock_), data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool Conn::fill(milliseconds timeout) {
  if (closed) return false;
  pollfd p{static_cast<int>(sock_), POLLIN, 0};
  int r = ::poll(&p, 1, static_cast<int>(timeout.count()));
  if (r <= 0) return true;
  char buf[65536];
  auto n = ::recv(static_cast<int>(sock_), buf, sizeof buf, 0);
  if (n <= 0) {
    closed = true;
    return false;
  }
  buffer.append(buf, static_cast<size_t>(n));
  return true;
}

void Conn::shutdownWrite() { ::shutdown(static_cast<int>(sock_), SHUT_WR); }

void Conn::abort() {
  linger l{1, 0};
  setsockopt(static_cast<int>(sock_), SOL_SOCKET, SO_LINGER, &l, sizeof l);
  ::close(static_cast<int>(sock_));
  sock_ = -1;
  closed = true;
}

void raiseDescriptorLimit() {
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
  }
}

ProcessUse processUse() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  auto ms = [](const timeval& t) {
    return milliseconds(static_cast<long long>(t.tv_sec) * 1000 + t.tv_usec / 1000);
  };
  return {ms(ru.ru_utime) + ms(ru.ru_stime), static_cast<long long>(ru.ru_nvcsw)};
}

}  // namespace fv::testnet
