// WinHTTP transport: system TLS, proxy settings and certificate store. The
// calls are synchronous; a watcher thread closes the request handle when the
// context ends, which makes the blocked call return at once. WinHTTP's own
// time-outs are set from the deadline as a second line of defence.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "core/win_util.h"
#include "fleet/http/transport.h"

namespace fv::fleet::http {
namespace {

constexpr DWORD wsaTimedOut = 10060;  // wine reports raw Winsock codes

struct InternetHandle {
  HINTERNET h = nullptr;
  InternetHandle() = default;
  explicit InternetHandle(HINTERNET v) : h(v) {}
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  ~InternetHandle() {
    if (h) WinHttpCloseHandle(h);
  }
};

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

// Owns the request handle and lets the watcher close it once.
class RequestGuard {
 public:
  explicit RequestGuard(HINTERNET h) : h_(h) {}
  ~RequestGuard() { close(); }
  HINTERNET get() const { return h_; }
  void close() {
    std::lock_guard lock(mu_);
    if (h_ && !closed_) WinHttpCloseHandle(h_);
    closed_ = true;
  }

 private:
  std::mutex mu_;
  HINTERNET h_;
  bool closed_ = false;
};

int timeoutMs(const Context& ctx) {
  auto dl = ctx.deadline();
  if (!dl) return 0;  // WinHTTP: 0 means "no limit" for SetTimeouts
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*dl - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left + 50, 1, 0x7fffffff));
}

class WinHttpTransport : public Transport {
 public:
  WinHttpTransport() {
    // Automatic proxy (Windows 8.1 and later); older systems and wine fall back
    // to the configured default proxy.
    session_ = WinHttpOpen(L"fenwaite-fleet", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                           WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session_)
      session_ = WinHttpOpen(L"fenwaite-fleet", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                             WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session_) openError_ = GetLastError();
  }
  ~WinHttpTransport() override {
    if (session_) WinHttpCloseHandle(session_);
  }

  Outcome roundTrip(const Context& ctx, const Request& req, const HeadSink& head,
                    const BodySink& body) override {
    Outcome out;
    if (ctx.done()) {
      out.err = contextError(ctx);
      return out;
    }
    if (!session_) {
      out.err = fail("open session", openError_);
      return out;
    }
    std::wstring wurl = wide(req.url);
    URL_COMPONENTS uc{};
    uc.dwStructSize = sizeof uc;
    uc.dwSchemeLength = uc.dwHostNameLength = uc.dwUrlPathLength = uc.dwExtraInfoLength =
        static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wurl.c_str(), 0, 0, &uc)) {
      out.err = fail("parse url", GetLastError());
      return out;
    }
    std::wstring host(uc.lpszHostName, uc.dwHostNameLength);
    std::wstring path(uc.lpszUrlPath, uc.dwUrlPathLength);
    path.append(uc.lpszExtraInfo, uc.dwExtraInfoLength);
    if (path.empty()) path = L"/";
    bool secure = uc.nScheme == INTERNET_SCHEME_HTTPS;

    InternetHandle conn(WinHttpConnect(session_, host.c_str(), uc.nPort, 0));
    if (!conn.h) {
      out.err = fail("connect", GetLastError());
      return out;
    }
    HINTERNET raw = WinHttpOpenRequest(conn.h, wide(req.method).c_str(), path.c_str(), nullptr,
                                       WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                       secure ? WINHTTP_FLAG_SECURE : 0);
    if (!raw) {
      out.err = fail("open request", GetLastError());
      return out;
    }
    RequestGuard request(raw);

    int ms = timeoutMs(ctx);
    WinHttpSetTimeouts(raw, ms, ms, ms, ms);
    if (ms > 0) {
      DWORD v = static_cast<DWORD>(ms);
      WinHttpSetOption(raw, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &v, sizeof v);
    }

    // The watcher ends the blocked call when ctx ends.
    auto [watch, stopWatch] = Context::withCancel(ctx);
    std::atomic<bool> finished{false};
    std::atomic<bool> closedByWatcher{false};
    std::thread watcher([&, watch = watch] {
      watch.sleepUntil(Clock::time_point::max());
      if (!finished.load()) {
        closedByWatcher.store(true);
        request.close();
      }
    });
    auto endWatch = [&, stop = stopWatch] {
      finished.store(true);
      stop();
      watcher.join();
    };

    std::wstring headers;
    for (const auto& [k, v] : req.headers) headers += wide(k) + L": " + wide(v) + L"\r\n";
    BOOL ok = WinHttpSendRequest(
        raw, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
        headers.empty() ? 0 : static_cast<DWORD>(-1),
        req.body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(req.body.data()),
        static_cast<DWORD>(req.body.size()), static_cast<DWORD>(req.body.size()), 0);
    if (ok) ok = WinHttpReceiveResponse(raw, nullptr);
    if (!ok) {
      DWORD e = GetLastError();
      endWatch();
      out.err = stepError(ctx, closedByWatcher.load(), "send", e);
      return out;
    }

    Response r;
    DWORD status = 0, size = sizeof status;
    WinHttpQueryHeaders(raw, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    r.status = static_cast<int>(status);
    wchar_t lenText[32] = {0};
    size = sizeof lenText;
    if (WinHttpQueryHeaders(raw, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                            lenText, &size, WINHTTP_NO_HEADER_INDEX)) {
      r.contentLength = _wcstoi64(lenText, nullptr, 10);
    }
    DWORD urlSize = 0;
    WinHttpQueryOption(raw, WINHTTP_OPTION_URL, nullptr, &urlSize);
    if (urlSize > 0) {
      std::wstring u(urlSize / sizeof(wchar_t), L'\0');
      if (WinHttpQueryOption(raw, WINHTTP_OPTION_URL, u.data(), &urlSize)) {
        u.resize(wcsnlen(u.c_str(), u.size()));
        r.url = narrow(u);
      }
    }
    out.gotHead = true;
    if (head && !head(r)) {
      endWatch();
      return out;
    }

    std::string buf(64 * 1024, '\0');
    int64_t received = 0;
    for (;;) {
      // Asking what is available first makes the read return what has
      // arrived instead of waiting for a full buffer.
      DWORD avail = 0;
      if (!WinHttpQueryDataAvailable(raw, &avail)) {
        DWORD e = GetLastError();
        endWatch();
        out.err = stepError(ctx, closedByWatcher.load(), "read", e);
        return out;
      }
      if (avail == 0) {
        // WinHTTP does not notice a body that ends before its declared length.
        if (r.contentLength >= 0 && received < r.contentLength) {
          endWatch();
          out.err =
              Error::make("winhttp: read: connection closed after " + std::to_string(received) +
                          " of " + std::to_string(r.contentLength) + " bytes");
          return out;
        }
        break;
      }
      DWORD got = 0;
      DWORD want = std::min<DWORD>(avail, static_cast<DWORD>(buf.size()));
      if (!WinHttpReadData(raw, buf.data(), want, &got)) {
        DWORD e = GetLastError();
        endWatch();
        out.err = stepError(ctx, closedByWatcher.load(), "read", e);
        return out;
      }
      if (got == 0) break;
      received += got;
      if (body && !body(std::string_view(buf.data(), got))) break;
      if (ctx.done()) {
        endWatch();
        out.err = contextError(ctx);
        return out;
      }
    }
    endWatch();
    return out;
  }

 private:
  static Error fail(const char* step, DWORD code) {
    return Error::make(std::string("winhttp: ") + step + ": " + winhttpErrorText(code));
  }
  // A failure after the context ended (or after WinHTTP's own time-out) is
  // reported as the context's end so that it stays recognisable.
  static Error stepError(const Context& ctx, bool closedByWatcher, const char* step, DWORD code) {
    if (closedByWatcher || ctx.done()) return Error::wrap("winhttp: ", contextError(ctx));
    if (code == ERROR_WINHTTP_TIMEOUT || code == wsaTimedOut)
      return Error::wrap(std::string("winhttp: ") + step + ": ", ErrDeadlineExceeded);
    return fail(step, code);
  }

  HINTERNET session_ = nullptr;
  DWORD openError_ = 0;
};

}  // namespace

std::shared_ptr<Transport> defaultTransport() {
  static std::shared_ptr<Transport> shared = std::make_shared<WinHttpTransport>();
  return shared;
}

}  // namespace fv::fleet::http
