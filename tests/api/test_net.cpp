#include "test_net.h"

#include <algorithm>
#include <cctype>

namespace fv::testnet {
namespace {

bool iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

using Clock = std::chrono::steady_clock;

milliseconds leftUntil(Clock::time_point end) {
  return std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(end - Clock::now()));
}

}  // namespace

std::optional<std::string> Reply::header(std::string_view name) const {
  for (const auto& h : headers)
    if (iequal(h.first, name)) return h.second;
  return std::nullopt;
}

int Reply::count(std::string_view name) const {
  int n = 0;
  for (const auto& h : headers) n += iequal(h.first, name) ? 1 : 0;
  return n;
}

Reply readReply(Conn& c, milliseconds timeout, bool head) {
  Reply r;
  const auto end = Clock::now() + timeout;
  size_t headEnd;
  while ((headEnd = c.buffer.find("\r\n\r\n")) == std::string::npos) {
    if (c.closed || leftUntil(end).count() == 0) return r;
    c.fill(std::min(leftUntil(end), milliseconds(100)));
  }
  std::string headText = c.buffer.substr(0, headEnd);
  size_t pos = headText.find("\r\n");
  std::string statusLine = headText.substr(0, pos);
  if (statusLine.size() < 12) return r;
  r.status = std::stoi(statusLine.substr(9, 3));
  while (pos != std::string::npos) {
    size_t next = headText.find("\r\n", pos + 2);
    std::string line =
        headText.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      r.headers.emplace_back(line.substr(0, colon), value);
    }
    pos = next;
  }
  size_t length = 0;
  if (!head)
    if (auto cl = r.header("Content-Length")) length = std::stoul(*cl);
  const size_t total = headEnd + 4 + length;
  while (c.buffer.size() < total) {
    if (c.closed || leftUntil(end).count() == 0) return r;
    c.fill(std::min(leftUntil(end), milliseconds(100)));
  }
  r.body = c.buffer.substr(headEnd + 4, length);
  c.buffer.erase(0, total);
  r.complete = true;
  return r;
}

bool waitClosed(Conn& c, milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  while (!c.closed) {
    if (leftUntil(end).count() == 0) return false;
    c.fill(std::min(leftUntil(end), milliseconds(100)));
  }
  return true;
}

Reply roundTrip(int port, const std::string& raw, milliseconds timeout) {
  auto c = Conn::open(port);
  if (!c || !c->send(raw)) return {};
  bool head = raw.rfind("HEAD ", 0) == 0;
  return readReply(*c, timeout, head);
}

std::string requestText(const std::string& method, const std::string& path, int port,
                        const std::vector<std::string>& headers) {
  std::string s =
      method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
  for (const auto& h : headers) s += h + "\r\n";
  return s + "\r\n";
}

}  // namespace fv::testnet
