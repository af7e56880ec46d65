/*
 * Result holds either a T (variant index 0) or an error E (index 1). Functions return a plain
 * value or fail(...), and callers test ok() before value() or error(). Reading the wrong side
 * throws std::logic_error, so misuse surfaces as an exception rather than as an invalid access.
 * Result<void, E> keeps only a flag and the error.
 */
#pragma once
// A small result type: a value or an error value carrying its message.
// Exceptions are kept for broken invariants; expected failures travel here.

#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace corvane {

template <class E>
struct Failure {
  E error;
};

template <class E>
Failure<std::decay_t<E>> fail(E&& error) {
  return Failure<std::decay_t<E>>{std::forward<E>(error)};
}
// Without this overload a string literal would decay to Failure<const char*>; here the std::string
// is built at once.
inline Failure<std::string> fail(const char* message) { return Failure<std::string>{message}; }

template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  // Implicit, so a function can return its value directly. With Result<std::string> a bare string
  // is a value, and only fail(...) makes an error.
  Result(const T& value) : v_(std::in_place_index<0>, value) {}
  Result(T&& value) : v_(std::in_place_index<0>, std::move(value)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U, E>>>
  Result(Failure<U> f) : v_(std::in_place_index<1>, E(std::move(f.error))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { check(); return std::get<0>(v_); }
  const T& value() const& { check(); return std::get<0>(v_); }
  T&& value() && { check(); return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const E& error() const {
    if (ok()) throw std::logic_error("Result::error() on a value");
    return std::get<1>(v_);
  }

 private:
  void check() const {
    if (!ok()) throw std::logic_error("Result::value() on an error");
  }
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <class U, class = std::enable_if_t<std::is_convertible_v<U, E>>>
  Result(Failure<U> f) : error_(E(std::move(f.error))), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const E& error() const {
    if (ok()) throw std::logic_error("Result::error() on success");
    return error_;
  }

 private:
  E error_{};
  bool failed_ = false;
};

using Status = Result<void, std::string>;

}  // namespace corvane
