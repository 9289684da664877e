// Outgoing HTTP for the fleet library: one request, the response head, and the
// body streamed to a sink. Redirects are followed; the final status is reported.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/error.h"

namespace fv::fleet::http {

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// The head of the final response (after redirects).
struct Response {
  int status = 0;
  int64_t contentLength = -1;  // declared length; -1 when none was declared
  std::string url;             // the URL that answered
};

// Called once with the head of the final response; false means no body is wanted.
using HeadSink = std::function<bool(const Response&)>;
// Called for each piece of the body; false stops reading (not an error).
using BodySink = std::function<bool(std::string_view)>;

// What happened to an exchange that did not finish normally.
struct Outcome {
  Error err;             // empty: the body was read to its end or a sink stopped it
  bool gotHead = false;  // the head sink was called before err happened
};

class Transport {
 public:
  virtual ~Transport() = default;
  // Sends req and streams the answer into the sinks. It ends early when ctx ends:
  // the error then wraps ErrCanceled or ErrDeadlineExceeded.
  virtual Outcome roundTrip(const Context& ctx, const Request& req, const HeadSink& head,
                            const BodySink& body) = 0;
};

// The platform's transport: WinHTTP on Windows, libcurl elsewhere.
std::shared_ptr<Transport> defaultTransport();

// A transport with an overall time limit per exchange (body included).
class Client {
 public:
  Client(std::shared_ptr<Transport> transport, Clock::duration timeout)
      : transport_(std::move(transport)), timeout_(timeout) {}
  // The platform's transport with the given limit.
  static std::shared_ptr<Client> withTimeout(Clock::duration timeout);

  Outcome send(const Context& ctx, const Request& req, const HeadSink& head,
               const BodySink& body) const;
  Clock::duration timeout() const { return timeout_; }

 private:
  std::shared_ptr<Transport> transport_;
  Clock::duration timeout_;
};

// The error of an exchange that ended because ctx ended (or its time ran out):
// ctx.err(), or ErrDeadlineExceeded when ctx has not noticed its deadline yet.
Error contextError(const Context& ctx);

}  // namespace fv::fleet::http

namespace fv::fleet::http {

// Checks that url is an absolute http or https URL with a host and without
// blanks or control characters.
Error validateURL(std::string_view url);

}  // namespace fv::fleet::http
