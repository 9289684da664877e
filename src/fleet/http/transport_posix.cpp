// libcurl transport: the multi interface polled in short steps, so that the
// exchange ends promptly when its context is cancelled or its deadline passes.
#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "fleet/http/transport.h"

namespace fv::fleet::http {
namespace {

std::once_flag curlInit;

// Owners of libcurl's handles, each freed by its own clean-up call.
struct EasyCleanup {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiCleanup {
  void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;
using MultiHandle = std::unique_ptr<CURLM, MultiCleanup>;
using HeaderList = std::unique_ptr<curl_slist, SlistFree>;

// Appends a line; the list stays as it was when the copy fails.
void appendHeader(HeaderList& list, const std::string& line) {
  if (curl_slist* grown = curl_slist_append(list.get(), line.c_str())) {
    (void)list.release();
    list.reset(grown);
  }
}

// An easy handle added to a multi handle, removed from it when the guard goes
// (before either handle is cleaned up).
class MultiMember {
 public:
  MultiMember(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {
    curl_multi_add_handle(multi_, easy_);
  }
  ~MultiMember() { curl_multi_remove_handle(multi_, easy_); }
  MultiMember(const MultiMember&) = delete;
  MultiMember& operator=(const MultiMember&) = delete;

 private:
  CURLM* multi_;
  CURL* easy_;
};

struct Transfer {
  const HeadSink* head = nullptr;
  const BodySink* body = nullptr;
  CURL* easy = nullptr;
  bool gotHead = false;
  bool stopped = false;  // a sink asked to stop
  std::string headerError;
};

// Reports the head once the first body byte arrives or the transfer ends, so
// that the status is the one of the final response after redirects.
bool deliverHead(Transfer& t) {
  if (t.gotHead) return true;
  t.gotHead = true;
  Response r;
  long code = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
  r.status = static_cast<int>(code);
  curl_off_t len = -1;
  if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len) == CURLE_OK && len >= 0)
    r.contentLength = len;
  char* url = nullptr;
  if (curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) r.url = url;
  if (*t.head && !(*t.head)(r)) {
    t.stopped = true;
    return false;
  }
  return true;
}

size_t onWrite(char* data, size_t size, size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  size_t len = size * n;
  if (!deliverHead(t)) return CURL_WRITEFUNC_ERROR;
  if (len == 0) return 0;
  if (*t.body && !(*t.body)(std::string_view(data, len))) {
    t.stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return len;
}

class CurlTransport : public Transport {
 public:
  Outcome roundTrip(const Context& ctx, const Request& req, const HeadSink& head,
                    const BodySink& body) override {
    std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    Outcome out;
    if (ctx.done()) {
      out.err = contextError(ctx);
      return out;
    }
    MultiHandle multiOwner(curl_multi_init());
    EasyHandle easyOwner(curl_easy_init());
    if (!easyOwner || !multiOwner) {
      out.err = Error::make("curl: cannot start a transfer");
      return out;
    }
    CURL* easy = easyOwner.get();
    CURLM* multi = multiOwner.get();
    Transfer t;
    t.head = &head;
    t.body = &body;
    t.easy = easy;
    char errbuf[CURL_ERROR_SIZE] = {0};
    HeaderList hdrs;
    for (const auto& [k, v] : req.headers) appendHeader(hdrs, k + ": " + v);
    // No "Expect: 100-continue" round trip for small bodies.
    appendHeader(hdrs, "Expect:");

    curl_easy_setopt(easy, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, hdrs.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, nullptr);
    if (req.method == "GET") {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
      if (req.method == "POST") {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
      } else {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, req.method.c_str());
      }
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, req.body.data());
    }
    MultiMember member(multi, easy);

    CURLcode result = CURLE_OK;
    bool finished = false;
    bool ctxEnded = false;
    while (!finished) {
      int running = 0;
      CURLMcode mc = curl_multi_perform(multi, &running);
      if (mc != CURLM_OK) {
        out.err = Error::make(std::string("curl: ") + curl_multi_strerror(mc));
        break;
      }
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg == CURLMSG_DONE) {
          result = msg->data.result;
          finished = true;
        }
      }
      if (finished) break;
      if (ctx.done()) {
        ctxEnded = true;
        break;
      }
      int waitMs = 50;
      if (auto dl = ctx.deadline()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*dl - Clock::now());
        waitMs = static_cast<int>(std::clamp<long long>(left.count() + 1, 0, 50));
      }
      curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
    }

    if (ctxEnded) {
      out.err = contextError(ctx);
    } else if (finished && result == CURLE_OK) {
      if (!deliverHead(t)) {
        // The head sink declined the body; nothing more to do.
      }
    } else if (finished && t.stopped) {
      // A sink stopped the transfer on purpose.
    } else if (finished) {
      std::string text = errbuf[0] ? errbuf : curl_easy_strerror(result);
      out.err = Error::make("curl: " + text);
      if (result == CURLE_OPERATION_TIMEDOUT) out.err = Error::wrap("curl: ", ErrDeadlineExceeded);
    }
    out.gotHead = t.gotHead;
    return out;
  }
};

}  // namespace

std::shared_ptr<Transport> defaultTransport() { return std::make_shared<CurlTransport>(); }

}  // namespace fv::fleet::http
