// A small blocking HTTP/1.1 server on 127.0.0.1 for tests of HTTP clients:
// one request per connection, each on a thread of its own, handlers by exact
// method and path. Answers can be whole, of a fixed length given piece by
// piece, or chunked; a provider that returns false breaks the connection off.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace fv::testhttp {

struct Request {
  std::string method;
  std::string path;  // target without the query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // Value of the first header with that name (case-insensitive), or "".
  std::string get_header_value(std::string_view name) const;
};

class DataSink {
 public:
  explicit DataSink(std::function<bool(std::string_view)> w) : write_(std::move(w)) {}
  // False when the client can no longer be written to.
  bool write(const char* data, size_t n) { return write_(std::string_view(data, n)); }

 private:
  std::function<bool(std::string_view)> write_;
};

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Pieces of the body: offset of the next byte, the sink; false ends the
  // connection at once.
  std::function<bool(size_t offset, DataSink& sink)> provider;
  bool chunked = false;
  size_t length = 0;  // Content-Length of a provided body

  void set_header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
  }
  void set_content(std::string b, std::string type) {
    body = std::move(b);
    set_header("Content-Type", std::move(type));
  }
  void set_redirect(std::string url, int code) {
    status = code;
    set_header("Location", std::move(url));
  }
  void set_chunked_content_provider(std::string type, std::function<bool(size_t, DataSink&)> fn) {
    set_header("Content-Type", std::move(type));
    chunked = true;
    provider = std::move(fn);
  }
  void set_content_provider(size_t len, std::string type,
                            std::function<bool(size_t, size_t, DataSink&)> fn) {
    set_header("Content-Type", std::move(type));
    length = len;
    provider = [len, fn = std::move(fn)](size_t off, DataSink& sink) {
      return fn(off, len - off, sink);
    };
  }
};

using Handler = std::function<void(const Request&, Response&)>;

class Server {
 public:
  Server();
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  void Get(const std::string& path, Handler h) { add("GET", path, std::move(h)); }
  void Post(const std::string& path, Handler h) { add("POST", path, std::move(h)); }
  int port() const { return port_; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Sleeps d unless the server is stopping; false when it is.
  bool pause(std::chrono::milliseconds d);

 private:
  struct Impl;
  void add(const std::string& method, const std::string& path, Handler h);
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

}  // namespace fv::testhttp
