// Request heads and answers of the local API as bytes, without sockets: the
// server's connections read heads with HeadReader and write what
// renderAnswer makes, and serveStream runs a whole connection's byte stream
// through the same steps in process.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "api/routes.h"

namespace fv {

// Limits of one request head.
inline constexpr std::size_t maxHeadBytes = 64 * 1024;  // the whole head
inline constexpr std::size_t maxLineBytes = 8 * 1024;   // request line, one header field
inline constexpr int maxHeaderFields = 100;

// Reads one request head. Feed it the connection's unconsumed bytes until it
// says done or bad; a new reader is used for every request.
class HeadReader {
 public:
  enum class Step { needMore, done, bad };

  HeadReader();
  ~HeadReader();
  HeadReader(const HeadReader&) = delete;
  HeadReader& operator=(const HeadReader&) = delete;

  // Parses what it can of data and returns how many leading bytes it used;
  // the caller drops those and presents the rest again with more bytes.
  std::size_t feed(std::string_view data, Step& step);

  // Valid once done.
  const ApiRequest& request() const;
  bool keepAlive() const;  // the client asked to keep the connection open
  bool hasBody() const;    // Content-Length above 0 or Transfer-Encoding
  bool isHead() const;     // method HEAD: the answer carries no body
  // Valid once bad: the status to answer (400, 414 or 431).
  int errorStatus() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> p_;
};

// The bytes of an answer: status line, the answer's headers, Content-Length
// (not for 204), "Connection: close" when close is set, then the body unless
// headOnly.
std::string renderAnswer(const ApiResponse& res, bool close, bool headOnly);

// The answer to a head that HeadReader refused.
ApiResponse badRequestAnswer(int status);

// Serves one connection's whole input in process, as the server does, and
// returns every byte the server would write. Readiness waits end at once
// (the chain then answers with the state at hand). For fuzzing and tests.
std::string serveStream(const ApiEnv& env, std::string_view input);

}  // namespace fv
