#pragma once
// Result types and the single path for broken invariants.
//
// Every fallible operation returns a value of std::expected; nothing the user
// can provoke is thrown. A violated internal invariant is different: it throws
// InternalError, which only the Python call frame catches and turns into the
// module's internal-error exception.
#include <expected>
#include <source_location>
#include <stdexcept>
#include <string>

namespace tarnwell {

class InternalError : public std::runtime_error {
 public:
  InternalError(std::string message, std::source_location where)
      : std::runtime_error(std::move(message)), where_(where) {}
  const std::source_location& where() const noexcept { return where_; }

 private:
  std::source_location where_;
};

[[noreturn]] inline void internal_error(std::string message,
                                        std::source_location where = std::source_location::current()) {
  throw InternalError(std::move(message), where);
}

// The text of an unreachable branch; callers append ": detail" where they have one.
inline constexpr const char* kUnreachable = "internal error: entered unreachable code";

}  // namespace tarnwell
