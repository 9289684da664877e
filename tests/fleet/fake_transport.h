// A transport that answers from a script and records what it was sent.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "fleet/http/transport.h"

namespace fv::fleet::testing {

struct FakeAnswer {
  int status = 200;
  std::string body;
  Error before;                 // fails before the head
  Error after;                  // fails after the whole body was delivered
  bool waitForContext = false;  // blocks before the head until the context ends
};

class FakeTransport : public http::Transport {
 public:
  // Each exchange takes the next answer; the last one repeats.
  std::vector<FakeAnswer> answers;
  std::function<void(const http::Request&)> onRequest;

  http::Outcome roundTrip(const Context& ctx, const http::Request& req, const http::HeadSink& head,
                          const http::BodySink& body) override {
    FakeAnswer a;
    {
      std::lock_guard lock(mu_);
      requests_.push_back(req);
      size_t i = std::min(requests_.size() - 1, answers.size() - 1);
      a = answers.at(i);
    }
    if (onRequest) onRequest(req);
    http::Outcome out;
    if (a.waitForContext) {
      ctx.sleepUntil(Clock::time_point::max());
      out.err = http::contextError(ctx);
      return out;
    }
    if (a.before) {
      out.err = a.before;
      return out;
    }
    out.gotHead = true;
    http::Response r;
    r.status = a.status;
    r.contentLength = static_cast<int64_t>(a.body.size());
    r.url = req.url;
    if (head && !head(r)) return out;
    // Delivered in small pieces, as a network would.
    std::string_view rest = a.body;
    while (!rest.empty()) {
      size_t n = std::min<size_t>(rest.size(), 1000);
      if (body && !body(rest.substr(0, n))) return out;
      rest.remove_prefix(n);
    }
    out.err = a.after;
    return out;
  }

  std::vector<http::Request> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<http::Request> requests_;
};

}  // namespace fv::fleet::testing
