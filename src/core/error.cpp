#include "core/error.h"

namespace fv {

Error Error::make(std::string message) {
  auto n = std::make_shared<Node>();
  n->message = std::move(message);
  return Error(std::move(n));
}

Error Error::sentinel(std::string message) {
  auto n = std::make_shared<Node>();
  n->message = std::move(message);
  n->identity = n.get();
  return Error(std::move(n));
}

Error Error::wrap(std::string_view prefix, const Error& cause) {
  auto n = std::make_shared<Node>();
  n->message = std::string(prefix) + cause.message();
  n->cause = cause.node_;
  return Error(std::move(n));
}

Error Error::withCause(std::string message, const Error& cause) {
  auto n = std::make_shared<Node>();
  n->message = std::move(message);
  n->cause = cause.node_;
  return Error(std::move(n));
}

const std::string& Error::message() const {
  static const std::string empty;
  return node_ ? node_->message : empty;
}

Error Error::cause() const { return node_ ? Error(node_->cause) : Error(); }

bool Error::is(const Error& target) const {
  if (!target.node_) return !node_;
  const void* want = target.node_->identity ? target.node_->identity : target.node_.get();
  for (const Node* n = node_.get(); n; n = n->cause.get()) {
    if (n == want || (n->identity && n->identity == want)) return true;
  }
  return false;
}

}  // namespace fv
