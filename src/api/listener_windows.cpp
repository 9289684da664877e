// Loopback listener on Winsock.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

#include "api/routes.h"
#include "api/server.h"
#include "core/win_util.h"

namespace fv {
namespace {

constexpr int listenBacklog = 1024;

void startWinsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

Error sysError(const std::string& address, const char* op, int code) {
  return Error::make("listen tcp " + address + ": " + op + ": " +
                     winErrorText(static_cast<DWORD>(code)));
}

}  // namespace

Listener::~Listener() {
  if (sock_ != static_cast<Socket>(INVALID_SOCKET)) closesocket(static_cast<SOCKET>(sock_));
}

Listener::Socket Listener::release() {
  Socket s = sock_;
  sock_ = static_cast<Socket>(INVALID_SOCKET);
  return s;
}

Result<std::unique_ptr<Listener>> listenTCP(const std::string& address) {
  startWinsock();
  auto hp = splitHostPort(address);
  in_addr ip{};
  if (!hp || inet_pton(AF_INET, hp->first.c_str(), &ip) != 1)
    return Error::make("listen tcp " + address + ": not an IPv4 address and port");

  // Not inherited by child processes: a child that outlived us would keep the
  // port open and block the next instance.
  SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                        WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return sysError(address, "socket", WSAGetLastError());
  // No SO_EXCLUSIVEADDRUSE: after an exclusive listener has served a
  // connection and closed, no other exclusive socket may bind the port until
  // that connection is gone, which would keep the next instance from taking
  // over. The default bind already refuses a port another socket listens on.

  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<u_short>(hp->second));
  sa.sin_addr = ip;
  if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    int e = WSAGetLastError();
    closesocket(s);
    return sysError(address, "bind", e);
  }
  if (::listen(s, listenBacklog) != 0) {
    int e = WSAGetLastError();
    closesocket(s);
    return sysError(address, "listen", e);
  }
  int len = sizeof sa;
  getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
  return std::make_unique<Listener>(static_cast<Listener::Socket>(s), ntohs(sa.sin_port));
}

void keepFromChildren(Listener::Socket s) {
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
}

}  // namespace fv
