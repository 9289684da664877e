// The HTTP side of the local API on cpp-httplib. The library parses request
// heads and writes answers; this file replaces its connection handling:
//   - one thread per connection (the library's fixed pool would let a few
//     idle keep-alive connections starve everyone else), up to
//     ServerOptions::maxConnections at once;
//   - a real deadline for the whole request head (the library only limits
//     each single read, which a client trickling one byte at a time defeats);
//   - shutdown wakes connections that wait for a request by shutting their
//     sockets down, so idle keep-alive connections close at once without
//     polling;
//   - pipelined bytes stay in one buffer per connection across requests.
// This is the only file that includes the library.
#include "api/server.h"

#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "api/routes.h"
#include "app/settings.h"

namespace fv {
namespace {

using std::chrono::milliseconds;

// Largest request head accepted; a longer one is answered 400 and closed.
constexpr size_t maxHeadBytes = 1 << 20;
// Longest time a connection thread sleeps before looking at the stop flag
// (shutdown normally wakes it before that).
constexpr milliseconds stopCheckEvery{1000};
// Per-call limits of single reads and writes (the library's defaults).
constexpr milliseconds ioStallLimit{5000};

ssize_t waitReadable(socket_t s, milliseconds d) {
  auto ms = std::max<int64_t>(0, d.count());
  return httplib::detail::select_read(s, static_cast<time_t>(ms / 1000),
                                      static_cast<time_t>((ms % 1000) * 1000));
}

// Counts the connection threads and lets shutdown wait for them.
struct ConnCount {
  std::mutex mu;
  std::condition_variable cv;
  int active = 0;
  int max = 0;
  std::optional<Clock::time_point> graceEnd;
  // Connections waiting for (the rest of) a request head; shutdown wakes them.
  std::set<socket_t> waiting;
  bool stopping = false;

  // Registers s as waiting; false when the server is stopping.
  bool startWaiting(socket_t s) {
    std::lock_guard lk(mu);
    if (stopping) return false;
    waiting.insert(s);
    return true;
  }
  void stopWaiting(socket_t s) {
    std::lock_guard lk(mu);
    waiting.erase(s);
  }
  void wakeAll() {
    std::lock_guard lk(mu);
    stopping = true;
    for (socket_t s : waiting) httplib::detail::shutdown_socket(s);
  }

  // Waits until no connection is left or until end; true when none is left.
  bool waitIdle(std::optional<Clock::time_point> end) {
    std::unique_lock lk(mu);
    auto none = [&] { return active == 0; };
    if (!end) {
      cv.wait(lk, none);
      return true;
    }
    return cv.wait_until(lk, *end, none);
  }
};

// One connection's byte stream: buffered reads, an optional deadline for the
// request head, and a stop flag that ends waits during shutdown.
class ConnStream : public httplib::Stream {
 public:
  ConnStream(socket_t s, const std::atomic<bool>& stop) : sock_(s), stop_(stop) {}

  bool is_readable() const override { return off_ < len_ || waitReadable(sock_, ioStallLimit) > 0; }
  bool is_writable() const override {
    auto ms = ioStallLimit.count();
    return httplib::detail::select_write(sock_, static_cast<time_t>(ms / 1000),
                                         static_cast<time_t>((ms % 1000) * 1000)) > 0;
  }

  ssize_t read(char* ptr, size_t size) override {
    if (off_ >= len_) {
      if (!fill()) return -1;
      if (len_ == 0) return 0;
    }
    size_t n = std::min(size, len_ - off_);
    std::memcpy(ptr, buf_ + off_, n);
    off_ += n;
    if (inHead_) {
      headBytes_ += n;
      if (headBytes_ > maxHeadBytes) return -1;
    }
    return static_cast<ssize_t>(n);
  }

  // Answers are collected and sent by flush() in one piece: head and body
  // leave in one segment, with one system call.
  ssize_t write(const char* ptr, size_t size) override {
    out_.append(ptr, size);
    return static_cast<ssize_t>(size);
  }

  // Sends what write() collected. Each send may stall for at most the
  // socket's send time limit (set on every accepted socket by the library).
  bool flush() {
    size_t off = 0;
    while (off < out_.size()) {
      auto n = httplib::detail::send_socket(sock_, out_.data() + off, out_.size() - off,
                                            CPPHTTPLIB_SEND_FLAGS);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
    bool ok = off == out_.size();
    out_.clear();
    return ok;
  }

  // The addresses do not change during a connection: looked up once.
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    if (remotePort_ < 0) httplib::detail::get_remote_ip_and_port(sock_, remoteIP_, remotePort_);
    ip = remoteIP_;
    port = remotePort_;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    if (localPort_ < 0) httplib::detail::get_local_ip_and_port(sock_, localIP_, localPort_);
    ip = localIP_;
    port = localPort_;
  }
  socket_t socket() const override { return sock_; }

  void startHead(Clock::time_point deadline) {
    inHead_ = true;
    headBytes_ = 0;
    deadline_ = deadline;
  }
  void endHead() { inHead_ = false; }

  // Waits up to idle for the first byte of the next request.
  bool waitNextRequest(milliseconds idle) {
    if (off_ < len_) return true;
    const auto end = Clock::now() + idle;
    for (;;) {
      if (stop_.load()) return false;
      auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now());
      if (left.count() <= 0) return false;
      auto r = waitReadable(sock_, std::min(left, stopCheckEvery));
      if (r > 0) {
        readable_ = true;
        return true;
      }
      if (r < 0) return false;
    }
  }

  // True when the client closed its side or the connection broke. Bytes that
  // are already waiting (a pipelined request) count as a live client.
  bool peerGone() const {
    if (waitReadable(sock_, milliseconds(0)) <= 0) return false;
    char c;
    return httplib::detail::read_socket(sock_, &c, 1, MSG_PEEK) <= 0;
  }

  bool closeAfter = false;

 private:
  // Reads more bytes into the buffer; false on a timeout, error or stop.
  bool fill() {
    const auto stallEnd = Clock::now() + ioStallLimit;
    for (bool known = std::exchange(readable_, false); !known;) {
      auto end = inHead_ ? std::min(stallEnd, deadline_) : stallEnd;
      auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now());
      if (left.count() <= 0) return false;
      if (inHead_ && stop_.load()) return false;
      auto r = waitReadable(sock_, std::min(left, stopCheckEvery));
      if (r < 0) return false;
      known = r > 0;
    }
    auto n = httplib::detail::read_socket(sock_, buf_, sizeof buf_, 0);
    if (n < 0) return false;
    off_ = 0;
    len_ = static_cast<size_t>(n);
    return true;
  }

  socket_t sock_;
  const std::atomic<bool>& stop_;
  char buf_[4096];
  size_t off_ = 0;
  size_t len_ = 0;
  bool inHead_ = false;
  bool readable_ = false;  // the last wait saw bytes (or the end) arrive
  size_t headBytes_ = 0;
  std::string out_;
  mutable std::string remoteIP_, localIP_;
  mutable int remotePort_ = -1, localPort_ = -1;
  Clock::time_point deadline_{};
};

thread_local ConnStream* currentConn = nullptr;

// Starts a thread for every accepted connection.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  explicit ThreadPerConnection(ConnCount& c, milliseconds grace) : c_(c), grace_(grace) {}

  void enqueue(std::function<void()> fn) override {
    {
      std::unique_lock lk(c_.mu);
      c_.cv.wait(lk, [&] { return c_.active < c_.max; });
      ++c_.active;
    }
    ConnCount* c = &c_;
    auto body = [c, fn = std::move(fn)] {
      fn();
      std::lock_guard lk(c->mu);
      --c->active;
      c->cv.notify_all();
    };
    try {
      std::thread(body).detach();
    } catch (const std::system_error&) {
      body();  // no thread to be had: serve this one on the accept thread
    }
  }

  void shutdown() override {
    std::optional<Clock::time_point> end;
    {
      std::lock_guard lk(c_.mu);
      end = c_.graceEnd.value_or(Clock::now() + grace_);
    }
    c_.waitIdle(end);
  }

 private:
  ConnCount& c_;
  milliseconds grace_;
};

class ApiHttp : public httplib::Server {
 public:
  using Handle = std::function<ApiResponse(const ApiRequest&, ConnStream*)>;

  ApiHttp(ConnCount& conns, const ServerOptions& opts, Handle handle)
      : conns_(conns), opts_(opts), handle_(std::move(handle)) {
    new_task_queue = [this] { return new ThreadPerConnection(conns_, opts_.grace); };
    set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      answer(req, res);
      return HandlerResponse::Handled;
    });
    set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
      // Every answer varies by Origin, the library's own error answers too.
      if (!res.has_header("Vary")) res.set_header("Vary", "Origin");
      res.headers.erase("Keep-Alive");
      if (res.status == 204) res.headers.erase("Content-Length");
    });
  }

  void adopt(socket_t s) { svr_sock_ = s; }
  void closeListener() {
    socket_t s = svr_sock_.exchange(INVALID_SOCKET);
    if (s != INVALID_SOCKET) {
      httplib::detail::shutdown_socket(s);
      httplib::detail::close_socket(s);
    }
  }

  std::atomic<bool> stopping{false};

 private:
  void answer(const httplib::Request& req, httplib::Response& res) {
    ApiRequest ar;
    ar.method = req.method;
    ar.path = req.path;
    if (req.has_header("Host")) ar.host = req.get_header_value("Host");
    ar.origin = req.get_header_value("Origin");
    ar.privateNetwork = req.get_header_value("Access-Control-Request-Private-Network");
    ApiResponse out = handle_(ar, currentConn);
    res.status = out.status;
    for (auto& [name, value] : out.headers) res.set_header(name, value);
    res.body = std::move(out.body);
    // A body we did not read would be taken for the next request; during
    // shutdown no further request is read either.
    if ((httplib::detail::expect_content(req) || stopping.load()) && currentConn) {
      currentConn->closeAfter = true;
      res.set_header("Connection", "close");
    }
  }

  bool process_and_close_socket(socket_t sock) override {
    int yes = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
    ConnStream strm(sock, stopping);
    currentConn = &strm;
    bool ret = false;
    for (bool first = true; svr_sock_ != INVALID_SOCKET && !stopping.load(); first = false) {
      // From here until the head is complete, shutdown may cut the connection.
      if (!conns_.startWaiting(sock)) break;
      if (!first && !strm.waitNextRequest(opts_.idle)) break;
      strm.startHead(Clock::now() + opts_.readHeader);
      bool headOK = false, closed = false;
      ret = process_request(strm, stopping.load(), closed, [&](httplib::Request& req) {
        conns_.stopWaiting(sock);
        headOK = true;
        strm.endHead();
        req.ranges.clear();  // answers are always whole
      });
      if (!strm.flush()) break;
      if (!ret || closed || !headOK || strm.closeAfter) break;
    }
    conns_.stopWaiting(sock);  // before the socket is closed and its number reused
    currentConn = nullptr;
    httplib::detail::shutdown_socket(sock);
    httplib::detail::close_socket(sock);
    return ret;
  }

  ConnCount& conns_;
  const ServerOptions& opts_;
  Handle handle_;
};

class HttpServer : public Server {
 public:
  HttpServer(Collector& col, bool dev, const ServerOptions& opts) : opts_(opts) {
    conns_.max = std::max(1, opts_.maxConnections);
    auto [base, cancel] = Context::withCancel(Context::background());
    env_.col = &col;
    env_.allowedOrigins = allowedOriginsFor(dev);
    env_.allowedHosts = allowedHostsFor(listenPort);
    env_.readyWait = opts_.readyWait;
    env_.reports = &reports_;
    env_.base = base;
    cancelBase_ = cancel;
    http_ = std::make_unique<ApiHttp>(conns_, opts_, [this](const ApiRequest& r, ConnStream* c) {
      ApiResponse res = handleRequest(env_, r, [c] { return c && c->peerGone(); });
      if (opts_.onAnswer) opts_.onAnswer(r.method, r.path, res.status);
      return res;
    });
  }

  ~HttpServer() override {
    shutdown();
    conns_.waitIdle(std::nullopt);  // threads use this object until they end
  }

  Error serve(std::unique_ptr<Listener> listener) override {
    {
      std::lock_guard lk(mu_);
      if (stopped_) return {};
      if (!listener) return Error::make("serve: no listener");
      env_.allowedHosts = allowedHostsFor(listener->port());
      http_->adopt(static_cast<socket_t>(listener->release()));
    }
    bool ok = http_->listen_after_bind();
    std::lock_guard lk(mu_);
    if (stopped_) return {};
    if (!ok) return Error::make("serve: accept failed");
    return Error::make("serve: the listener closed");
  }

  void shutdown() override {
    Clock::time_point end;
    {
      std::lock_guard lk(mu_);
      if (stopped_) return;
      stopped_ = true;
      end = Clock::now() + opts_.grace;
      std::lock_guard clk(conns_.mu);
      conns_.graceEnd = end;
    }
    http_->stopping = true;
    cancelBase_();
    http_->closeListener();
    conns_.wakeAll();
    conns_.waitIdle(end);
  }

  std::map<std::string, int64_t> usageSummary() const override {
    return {{"reports", reports_.load()}};
  }

  int connections() const override {
    std::lock_guard lk(conns_.mu);
    return conns_.active;
  }

 private:
  ServerOptions opts_;
  mutable ConnCount conns_;
  std::atomic<int64_t> reports_{0};
  ApiEnv env_;
  Context::CancelFunc cancelBase_;
  std::mutex mu_;
  bool stopped_ = false;
  std::unique_ptr<ApiHttp> http_;
};

}  // namespace

std::unique_ptr<Server> newServer(Collector& col, bool dev) {
  return newServer(col, dev, ServerOptions{});
}

std::unique_ptr<Server> newServer(Collector& col, bool dev, const ServerOptions& opts) {
  return std::make_unique<HttpServer>(col, dev, opts);
}

}  // namespace fv
