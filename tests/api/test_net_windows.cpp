#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

#include "test_net.h"

namespace fv::testnet {
namespace {

void startWinsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

SOCKET sockOf(std::intptr_t s) { return static_cast<SOCKET>(s); }

}  // namespace

std::unique_ptr<Conn> Conn::open(int port) {
  startWinsock();
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return nullptr;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<u_short>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    closesocket(s);
    return nullptr;
  }
  return std::unique_ptr<Conn>(new Conn(static_cast<std::intptr_t>(s)));
}

Conn::~Conn() {
  if (sockOf(sock_) != INVALID_SOCKET) closesocket(sockOf(sock_));
}

bool Conn::send(std::string_view data) {
  while (!data.empty()) {
    int n = ::send(sockOf(sock_), data.data(), static_cast<int>(data.size()), 0);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool Conn::fill(milliseconds timeout) {
  if (closed) return false;
  fd_set fds;
  FD_ZERO(&fds);
  FD_SET(sockOf(sock_), &fds);
  timeval tv{static_cast<long>(timeout.count() / 1000),
             static_cast<long>(timeout.count() % 1000) * 1000};
  if (::select(0, &fds, nullptr, nullptr, &tv) <= 0) return true;
  char buf[65536];
  int n = ::recv(sockOf(sock_), buf, sizeof buf, 0);
  if (n <= 0) {
    closed = true;
    return false;
  }
  buffer.append(buf, static_cast<size_t>(n));
  return true;
}

void Conn::shutdownWrite() { ::shutdown(sockOf(sock_), SD_SEND); }

void Conn::abort() {
  linger l{1, 0};
  setsockopt(sockOf(sock_), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
  closesocket(sockOf(sock_));
  sock_ = static_cast<std::intptr_t>(INVALID_SOCKET);
  closed = true;
}

void raiseDescriptorLimit() {}

ProcessUse processUse() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return {};
  auto ms = [](const FILETIME& f) {
    ULARGE_INTEGER u;
    u.LowPart = f.dwLowDateTime;
    u.HighPart = f.dwHighDateTime;
    return milliseconds(static_cast<long long>(u.QuadPart / 10000));
  };
  return {ms(kernel) + ms(user), -1};
}

}  // namespace fv::testnet
