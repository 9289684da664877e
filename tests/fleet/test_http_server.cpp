#include "test_http_server.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cctype>
#include <cstdio>
#include <list>

namespace fv::testhttp {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;
using boost::system::error_code;

std::string Request::get_header_value(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (n.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < n.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(n[i])) ==
             std::tolower(static_cast<unsigned char>(name[i]));
    if (same) return v;
  }
  return "";
}

struct Server::Impl {
  asio::io_context ioc;
  tcp::acceptor acceptor{ioc};
  std::mutex mu;
  std::condition_variable cv;
  bool stopping = false;
  std::map<std::pair<std::string, std::string>, Handler> handlers;
  std::list<tcp::socket> conns;  // under mu
  std::vector<std::thread> threads;
  std::thread acceptThread;

  void acceptLoop() {
    for (;;) {
      error_code ec;
      tcp::socket s(ioc);
      acceptor.accept(s, ec);
      std::lock_guard lk(mu);
      if (stopping) return;
      if (ec) continue;
      conns.push_back(std::move(s));
      tcp::socket* sock = &conns.back();
      threads.emplace_back([this, sock] { serve(*sock); });
    }
  }

  void serve(tcp::socket& s) {
    error_code ec;
    boost::beast::flat_buffer buf;
    http::request_parser<http::string_body> parser;
    parser.body_limit(64 << 20);
    http::read(s, buf, parser, ec);
    if (ec) return finish(s);
    const auto& msg = parser.get();
    Request req;
    req.method = std::string(msg.method_string());
    std::string target(msg.target());
    req.path = target.substr(0, target.find('?'));
    for (const auto& f : msg) req.headers.emplace_back(f.name_string(), f.value());
    req.body = msg.body();
    Handler h;
    {
      std::lock_guard lk(mu);
      auto it = handlers.find({req.method, req.path});
      if (it != handlers.end()) h = it->second;
    }
    Response res;
    if (h) {
      h(req, res);
    } else {
      res.status = 404;
      res.set_content("not found", "text/plain");
    }
    std::string head = "HTTP/1.1 " + std::to_string(res.status) + " X\r\n";
    for (const auto& [n, v] : res.headers) head += n + ": " + v + "\r\n";
    if (res.chunked) {
      head += "Transfer-Encoding: chunked\r\n";
    } else {
      head +=
          "Content-Length: " + std::to_string(res.provider ? res.length : res.body.size()) + "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    if (!res.provider) head += res.body;
    asio::write(s, asio::buffer(head), ec);
    if (ec || !res.provider) return finish(s);
    size_t offset = 0;
    DataSink sink([&](std::string_view d) {
      error_code wec;
      if (res.chunked) {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", d.size());
        asio::write(s, asio::buffer(std::string(size)), wec);
        if (!wec) asio::write(s, asio::buffer(d.data(), d.size()), wec);
        if (!wec) asio::write(s, asio::buffer("\r\n", 2), wec);
      } else {
        asio::write(s, asio::buffer(d.data(), d.size()), wec);
      }
      offset += d.size();
      return !wec;
    });
    while (res.chunked || offset < res.length) {
      if (!res.provider(offset, sink)) return finish(s);  // broken off
    }
    if (res.chunked) asio::write(s, asio::buffer("0\r\n\r\n", 5), ec);
    finish(s);
  }

  void finish(tcp::socket& s) {
    error_code ec;
    s.shutdown(tcp::socket::shutdown_send, ec);
  }
};

Server::Server() : impl_(std::make_unique<Impl>()) {
  tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), 0);
  impl_->acceptor.open(ep.protocol());
  impl_->acceptor.bind(ep);
  impl_->acceptor.listen();
  port_ = impl_->acceptor.local_endpoint().port();
  impl_->acceptThread = std::thread([this] { impl_->acceptLoop(); });
}

Server::~Server() {
  {
    std::lock_guard lk(impl_->mu);
    impl_->stopping = true;
    error_code ec;
    // Wakes handlers that read or write.
    for (auto& s : impl_->conns) s.shutdown(tcp::socket::shutdown_both, ec);
  }
  impl_->cv.notify_all();
  {
    // Wakes the blocked accept.
    error_code ec;
    tcp::socket poke(impl_->ioc);
    poke.connect(
        tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port_)),
        ec);
    impl_->acceptThread.join();
  }
  for (auto& t : impl_->threads) t.join();
}

bool Server::pause(std::chrono::milliseconds d) {
  std::unique_lock lk(impl_->mu);
  return !impl_->cv.wait_for(lk, d, [&] { return impl_->stopping; });
}

void Server::add(const std::string& method, const std::string& path, Handler h) {
  std::lock_guard lk(impl_->mu);
  impl_->handlers[{method, path}] = std::move(h);
}

}  // namespace fv::testhttp
