// WinHTTP transport: system TLS, proxy settings and certificate store. The
// synchronous calls run on a worker thread while the caller waits for the
// worker or the end of its context. When the context ends first, the caller
// returns at once and the exchange is abandoned: the request handle is closed
// (which ends the blocked call on Windows; wine lets it run on until WinHTTP's
// own time-out, which is set from the deadline) and no sink is called again.
// The transport owns every worker: a finished one is joined by its caller, an
// abandoned one by the next exchange once it has ended, and the rest by the
// transport's destructor (bounded by the same WinHTTP time-outs).
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include "core/win_util.h"
#include "fleet/http/transport.h"

namespace fv::fleet::http {
namespace {

constexpr DWORD wsaTimedOut = WSAETIMEDOUT;  // wine reports raw Winsock codes

struct InternetTraits {
  static HINTERNET invalid() { return nullptr; }
  static void close(HINTERNET h) { WinHttpCloseHandle(h); }
};
using InternetHandle = Owned<InternetTraits, HINTERNET>;

std::string winhttpErrorText(DWORD code) {
  if (code >= 12000 && code < 12200) {
    wchar_t* buf = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             GetModuleHandleW(L"winhttp.dll"), code, 0,
                             reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::string text;
    if (n && buf) {
      text = narrow(std::wstring_view(buf, n));
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    }
    if (buf) LocalFree(buf);
    if (!text.empty()) return text;
    return "WinHTTP error " + std::to_string(code);
  }
  return winErrorText(code);
}

// Owns the request handle and lets either thread close it once.
class RequestGuard {
 public:
  explicit RequestGuard(HINTERNET h) : h_(h) {}
  void close() {
    std::lock_guard lock(mu_);
    h_.reset();
  }

 private:
  std::mutex mu_;
  InternetHandle h_;
};

int timeoutMs(const Context& ctx) {
  auto dl = ctx.deadline();
  if (!dl) return 0;  // WinHTTP: 0 means "no limit" for SetTimeouts
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*dl - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left + 50, 1, 0x7fffffff));
}

// State shared by the caller and the worker of one exchange.
struct Exchange {
  std::mutex mu;
  std::condition_variable_any cv;
  bool finished = false;
  bool abandoned = false;  // the caller has returned; sinks are gone
  Outcome out;
  const HeadSink* head = nullptr;
  const BodySink* body = nullptr;
  Request req;
  int timeoutMs = 0;
  const InternetHandle* session = nullptr;  // the transport's; it outlives the worker
  std::unique_ptr<RequestGuard> request;
  std::mutex requestMu;  // guards the request pointer itself

  // Sinks run under mu, so that none runs after the caller has returned.
  bool deliverHead(const Response& r) {
    std::lock_guard lock(mu);
    if (abandoned) return false;
    out.gotHead = true;
    return !*head || (*head)(r);
  }
  bool deliverBody(std::string_view chunk) {
    std::lock_guard lock(mu);
    if (abandoned) return false;
    return !*body || (*body)(chunk);
  }
  bool isAbandoned() {
    std::lock_guard lock(mu);
    return abandoned;
  }
  void closeRequest() {
    std::lock_guard lock(requestMu);
    if (request) request->close();
  }
};

Error fail(const char* step, DWORD code) {
  return Error::make(std::string("winhttp: ") + step + ": " + winhttpErrorText(code));
}

Error stepError(const char* step, DWORD code) {
  if (code == ERROR_WINHTTP_TIMEOUT || code == wsaTimedOut)
    return Error::wrap(std::string("winhttp: ") + step + ": ", ErrDeadlineExceeded);
  return fail(step, code);
}

// Follows the URL through redirects, for systems that cannot report it
// through WINHTTP_OPTION_URL.
void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD infoLength) {
  if (status != WINHTTP_CALLBACK_STATUS_REDIRECT || !context || !info) return;
  auto* url = reinterpret_cast<std::wstring*>(context);
  const auto* text = static_cast<const wchar_t*>(info);
  *url = std::wstring(text, wcsnlen(text, infoLength ? infoLength : 8192));
}

// The synchronous exchange, on the worker thread. Returns its error.
Error runExchange(Exchange& x) {
  HINTERNET session = x.session->get();
  std::wstring wurl = wide(x.req.url);
  URL_COMPONENTS uc{};
  uc.dwStructSize = sizeof uc;
  uc.dwSchemeLength = uc.dwHostNameLength = uc.dwUrlPathLength = uc.dwExtraInfoLength =
      static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wurl.c_str(), 0, 0, &uc)) return fail("parse url", GetLastError());
  std::wstring host(uc.lpszHostName, uc.dwHostNameLength);
  std::wstring path(uc.lpszUrlPath, uc.dwUrlPathLength);
  path.append(uc.lpszExtraInfo, uc.dwExtraInfoLength);
  if (path.empty()) path = L"/";
  bool secure = uc.nScheme == INTERNET_SCHEME_HTTPS;

  InternetHandle conn(WinHttpConnect(session, host.c_str(), uc.nPort, 0));
  if (!conn.valid()) return fail("connect", GetLastError());
  HINTERNET raw = WinHttpOpenRequest(conn.get(), wide(x.req.method).c_str(), path.c_str(), nullptr,
                                     WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                     secure ? WINHTTP_FLAG_SECURE : 0);
  if (!raw) return fail("open request", GetLastError());
  {
    std::lock_guard lock(x.requestMu);
    x.request = std::make_unique<RequestGuard>(raw);
  }
  struct CloseAtEnd {
    Exchange& x;
    ~CloseAtEnd() { x.closeRequest(); }
  } closeAtEnd{x};
  if (x.isAbandoned()) return Error::make("winhttp: abandoned");

  std::wstring followedURL = wurl;
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&followedURL);
  WinHttpSetOption(raw, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
  WinHttpSetStatusCallback(raw, onStatus, WINHTTP_CALLBACK_FLAG_REDIRECT, 0);

  int ms = x.timeoutMs;
  WinHttpSetTimeouts(raw, ms, ms, ms, ms);
  if (ms > 0) {
    DWORD v = static_cast<DWORD>(ms);
    WinHttpSetOption(raw, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &v, sizeof v);
  }

  std::wstring headers;
  for (const auto& [k, v] : x.req.headers) headers += wide(k) + L": " + wide(v) + L"\r\n";
  BOOL ok = WinHttpSendRequest(
      raw, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
      headers.empty() ? 0 : static_cast<DWORD>(-1),
      x.req.body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(x.req.body.data()),
      static_cast<DWORD>(x.req.body.size()), static_cast<DWORD>(x.req.body.size()), 0);
  if (ok) ok = WinHttpReceiveResponse(raw, nullptr);
  if (!ok) return stepError("send", GetLastError());

  Response r;
  DWORD status = 0, size = sizeof status;
  WinHttpQueryHeaders(raw, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  r.status = static_cast<int>(status);
  wchar_t lenText[32] = {0};
  size = sizeof lenText;
  if (WinHttpQueryHeaders(raw, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, lenText,
                          &size, WINHTTP_NO_HEADER_INDEX)) {
    r.contentLength = _wcstoi64(lenText, nullptr, 10);
  }
  std::wstring u(2048, L'\0');
  DWORD urlSize = static_cast<DWORD>(u.size() * sizeof(wchar_t));
  BOOL gotURL = WinHttpQueryOption(raw, WINHTTP_OPTION_URL, u.data(), &urlSize);
  if (!gotURL && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    u.assign(urlSize / sizeof(wchar_t) + 1, L'\0');
    urlSize = static_cast<DWORD>(u.size() * sizeof(wchar_t));
    gotURL = WinHttpQueryOption(raw, WINHTTP_OPTION_URL, u.data(), &urlSize);
  }
  if (gotURL) {
    u.resize(wcsnlen(u.c_str(), u.size()));
    r.url = narrow(u);
  } else {
    r.url = narrow(followedURL);
  }
  if (!x.deliverHead(r)) return {};

  std::string buf(64 * 1024, '\0');
  int64_t received = 0;
  for (;;) {
    // Asking what is available first makes the read return what has arrived
    // instead of waiting for a full buffer.
    if (x.isAbandoned()) return {};
    DWORD avail = 0;
    if (!WinHttpQueryDataAvailable(raw, &avail)) return stepError("read", GetLastError());
    if (avail == 0) {
      // WinHTTP does not always notice a body that ends before its declared length.
      if (r.contentLength >= 0 && received < r.contentLength)
        return Error::make("winhttp: read: connection closed after " + std::to_string(received) +
                           " of " + std::to_string(r.contentLength) + " bytes");
      return {};
    }
    DWORD got = 0;
    DWORD want = std::min<DWORD>(avail, static_cast<DWORD>(buf.size()));
    if (!WinHttpReadData(raw, buf.data(), want, &got)) return stepError("read", GetLastError());
    if (got == 0) return {};
    received += got;
    if (!x.deliverBody(std::string_view(buf.data(), got))) return {};
  }
}

class WinHttpTransport : public Transport {
 public:
  WinHttpTransport() {
    // Automatic proxy (Windows 8.1 and later); older systems fall back to the
    // configured default proxy.
    HINTERNET s = WinHttpOpen(L"fenwaite-fleet", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                              WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (!s)
      s = WinHttpOpen(L"fenwaite-fleet", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                      WINHTTP_NO_PROXY_BYPASS, 0);
    if (!s) {
      openError_ = GetLastError();
      return;
    }
    session_.reset(s);
  }

  ~WinHttpTransport() override {
    std::lock_guard lock(workersMu_);
    for (auto& w : abandoned_) w.exchange->closeRequest();
    abandoned_.clear();  // joins each worker
  }

  Outcome roundTrip(const Context& ctx, const Request& req, const HeadSink& head,
                    const BodySink& body) override {
    Outcome out;
    if (ctx.done()) {
      out.err = contextError(ctx);
      return out;
    }
    if (!session_.valid()) {
      out.err = fail("open session", openError_);
      return out;
    }
    reapAbandoned();
    auto x = std::make_shared<Exchange>();
    x->head = &head;
    x->body = &body;
    x->req = req;
    x->timeoutMs = timeoutMs(ctx);
    x->session = &session_;
    std::jthread worker([x] {
      Error err = runExchange(*x);
      std::lock_guard lock(x->mu);
      x->out.err = std::move(err);
      x->finished = true;
      x->cv.notify_all();
    });

    std::unique_lock lock(x->mu);
    if (ctx.wait(x->cv, lock, [&] { return x->finished; })) {
      out = x->out;
      lock.unlock();
      worker.join();
      // A failure that came with the end of the context is reported as that end.
      if (out.err && ctx.done()) out.err = Error::wrap("winhttp: ", contextError(ctx));
      return out;
    }
    x->abandoned = true;
    out.gotHead = x->out.gotHead;
    lock.unlock();
    x->closeRequest();
    {
      std::lock_guard workersLock(workersMu_);
      abandoned_.push_back({x, std::move(worker)});
    }
    out.err = Error::wrap("winhttp: ", contextError(ctx));
    return out;
  }

 private:
  // A worker whose caller has returned; it ends once the blocked call does.
  struct Abandoned {
    std::shared_ptr<Exchange> exchange;
    std::jthread thread;
  };

  // Joins the abandoned workers that have ended by now.
  void reapAbandoned() {
    std::lock_guard lock(workersMu_);
    abandoned_.remove_if([](const Abandoned& w) {
      std::lock_guard exchangeLock(w.exchange->mu);
      return w.exchange->finished;
    });
  }

  InternetHandle session_;
  DWORD openError_ = 0;
  std::mutex workersMu_;
  std::list<Abandoned> abandoned_;
};

}  // namespace

std::shared_ptr<Transport> defaultTransport() {
  static std::shared_ptr<Transport> shared = std::make_shared<WinHttpTransport>();
  return shared;
}

}  // namespace fv::fleet::http
