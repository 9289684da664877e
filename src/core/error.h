// Error values: a message, an optional cause and an optional identity.
// Wrapping keeps the cause reachable; named errors are matched by identity
// through the whole chain, never by their text.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace fv {

class Error {
 public:
  // The empty value: no error.
  Error() = default;

  // A plain error with the given text.
  static Error make(std::string message);
  // A named error whose identity is the returned value itself; copies keep it.
  static Error sentinel(std::string message);
  // prefix + cause's text; the cause stays reachable through cause() and is().
  static Error wrap(std::string_view prefix, const Error& cause);
  // A new error with its own text whose chain continues with cause.
  static Error withCause(std::string message, const Error& cause);

  explicit operator bool() const { return node_ != nullptr; }
  bool ok() const { return node_ == nullptr; }

  // The full text ("" for no error).
  const std::string& message() const;
  // The directly wrapped error (empty when there is none).
  Error cause() const;
  // True when this error or any error in its cause chain has the identity of target.
  bool is(const Error& target) const;

 private:
  struct Node {
    std::string message;
    std::shared_ptr<const Node> cause;
    const void* identity = nullptr;
  };
  explicit Error(std::shared_ptr<const Node> n) : node_(std::move(n)) {}
  std::shared_ptr<const Node> node_;
};

inline bool isError(const Error& err, const Error& target) { return err.is(target); }

// A value or an error. Exactly one of them is held.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Result(Error err) : v_(std::move(err)) {}   // NOLINT(google-explicit-constructor)

  bool ok() const { return std::holds_alternative<T>(v_); }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<T>(v_); }
  const T& value() const& { return std::get<T>(v_); }
  T&& value() && { return std::get<T>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The error, or the empty Error when a value is held.
  Error error() const { return ok() ? Error() : std::get<Error>(v_); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace fv
