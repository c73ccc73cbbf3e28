#pragma once
// Errors carry a chain of messages, outermost first. Each message is already a user-facing text in the
// interface language; the outermost one is what a job shows, the rest explain it.

#include <expected>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vorlami {

struct Error {
  std::vector<std::string> messages;  // outermost first, never empty

  Error() : messages{std::string{}} {}
  explicit Error(std::string message) : messages{std::move(message)} {}

  // The outermost message.
  const std::string& message() const { return messages.front(); }

  // Wraps this error in an outer message (the new outermost). Defined out of line: inlined into a caller
  // that passes a literal, GCC 12 warns (-Warray-bounds, falsely) about the moved string at -O2 and -O3.
  Error context(std::string outer) const&;
  Error context(std::string outer) &&;

  // Every message joined by ": ", outermost first; for logs.
  std::string full() const {
    std::string out;
    for (const auto& m : messages) {
      if (m.empty()) continue;
      if (!out.empty()) out += ": ";
      out += m;
    }
    return out;
  }

  friend bool operator==(const Error&, const Error&) = default;
};

// A value or the error that stopped it. Dropping one unread is a compile error: a failure either reaches
// whoever can tell the user, goes to the log, or is discarded with `(void)` and a comment saying why.
// Everything std::expected offers works unchanged, and a plain std::expected<T, Error> converts to it.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using Base = std::expected<T, Error>;
  using Base::Base;
  using Base::operator=;

  Result() = default;
  Result(const Base& other) : Base(other) {}
  Result(Base&& other) : Base(std::move(other)) {}

  // std::expected's own comparison with a value would take another Result, or an std::unexpected, for that
  // value; these keep Result == Result, Result == value and Result == std::unexpected working.
  template <class Other>
  friend bool operator==(const Result& a, const Other& b) {
    const Base& left = a;
    if constexpr (std::is_same_v<Other, Result>) {
      return left == static_cast<const Base&>(b);
    } else if constexpr (std::is_same_v<Other, std::unexpected<Error>>) {
      return !left.has_value() && left.error() == b.error();
    } else {
      return left == b;
    }
  }
};

inline std::unexpected<Error> make_error(std::string message) {
  return std::unexpected(Error(std::move(message)));
}

// Adds an outer message to the error of a failed result, leaves a success untouched.
template <class T>
Result<T> with_context(Result<T>&& r, std::string outer) {
  if (!r) return std::unexpected(std::move(r.error()).context(std::move(outer)));
  return std::move(r);
}

}  // namespace vorlami
