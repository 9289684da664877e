// The local API's request handling, free of any HTTP library: the handler
// chain (host check, origin handling, method guard, route table) works on a
// parsed request head and produces a complete answer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "collect/collector.h"
#include "core/context.h"

namespace fv {

struct ApiRequest {
  std::string method;
  std::string path;  // decoded path, without the query
  std::optional<std::string> host;
  std::string origin;
  std::string privateNetwork;  // Access-Control-Request-Private-Network
};

struct ApiResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  void setHeader(const std::string& name, const std::string& value);
  // The first value of name, or nullopt.
  std::optional<std::string> header(const std::string& name) const;
};

// Splits "host:port"; nullopt when the port is missing or not a number.
std::optional<std::pair<std::string, int>> splitHostPort(const std::string& address);

// Everything the chain needs besides the request.
struct ApiEnv {
  Collector* col = nullptr;
  std::set<std::string> allowedOrigins;
  std::set<std::string> allowedHosts;
  std::chrono::milliseconds readyWait{3500};
  std::atomic<int64_t>* reports = nullptr;
  // Ends when the server shuts down.
  Context base;
};

// The Host header values the server answers to on the given port.
std::set<std::string> allowedHostsFor(int port);

// Runs the whole chain. peerGone tells whether the client has gone away
// (checked while the report waits for readiness); it may be empty.
ApiResponse handleRequest(const ApiEnv& env, const ApiRequest& req,
                          const std::function<bool()>& peerGone);

// Sets the JSON headers and body of an answer.
void writeJSON(ApiResponse& res, int status, std::string body);

}  // namespace fv
