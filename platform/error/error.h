#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace vorund::platform {

// An error value. A default-constructed Error means "no error" and tests false;
// any other Error tests true and carries a message. Wrapping puts a context in
// front of a cause as "context: cause" and keeps the cause reachable, so a
// sentinel error (made once, compared by identity) can still be recognised
// after layers have added their context.
class [[nodiscard]] Error {
 public:
  Error() = default;

  // A new error with this exact message.
  static Error New(std::string message);
  // "context: cause". Wrapping no error gives no error.
  static Error Wrap(std::string_view context, const Error& cause);
  // The same error (message and causes) that also counts as `kind` for Is: a sentinel that
  // classifies an error without changing its text.
  static Error Marked(const Error& error, const Error& kind);

  explicit operator bool() const { return impl_ != nullptr; }

  // The full text, context and causes included. Empty for no error.
  const std::string& Message() const;
  // The error this one wraps, or no error.
  Error Cause() const;
  // True when this error or any error it wraps is `target` itself (identity, not text).
  bool Is(const Error& target) const;
  // True when both are the same error object (or both are no error).
  bool SameAs(const Error& other) const { return impl_ == other.impl_; }

 private:
  struct Impl {
    std::string message;
    std::shared_ptr<const Impl> cause;
    std::shared_ptr<const Impl> kind;  // a sentinel the error also counts as
  };
  explicit Error(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;
};

// A value or an error. Holding an error that is "no error" is not allowed.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}      // NOLINT(runtime/explicit)
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(runtime/explicit)

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  // The error, or no error when a value is held.
  Error error() const { return ok() ? Error() : std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// The system's text for an errno value with its first letter in lower case, as error
// messages put it after a colon ("open f: no such file or directory"). Thread-safe.
std::string ErrnoText(int err);

}  // namespace vorund::platform

namespace vorund {
using platform::Error;
using platform::Result;
}  // namespace vorund
