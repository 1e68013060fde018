#pragma once

#include <expected>
#include <type_traits>
#include <utility>

namespace vorlik {

template <typename U>
inline constexpr bool is_unexpected_v = false;
template <typename E>
inline constexpr bool is_unexpected_v<std::unexpected<E>> = true;

// `std::expected` with the compiler's help: g++ 12's carries no [[nodiscard]], so a failure
// returned and then dropped went unnoticed. A discarded Expected is a warning (an error under
// -Werror); where ignoring a failure is right, discard it with `(void)` and say why.
template <typename T, typename E>
class [[nodiscard]] Expected : public std::expected<T, E> {
 public:
  using Base = std::expected<T, E>;
  using Base::Base;
  Expected() = default;
  Expected(const Base& base) : Base(base) {}
  Expected(Base&& base) : Base(std::move(base)) {}

  // Exact matches, so a comparison does not stay ambiguous between the base's own operators.
  friend bool operator==(const Expected& a, const Expected& b) {
    return static_cast<const Base&>(a) == static_cast<const Base&>(b);
  }
  template <typename E2>
  friend bool operator==(const Expected& a, const std::unexpected<E2>& b) {
    return !a.has_value() && bool(a.error() == b.error());
  }
  template <typename U>
  requires(!std::is_void_v<T> && !std::is_base_of_v<Base, U> && !is_unexpected_v<U> &&
           std::is_convertible_v<const U&, T>) friend bool
  operator==(const Expected& a, const U& value) {
    return a.has_value() && bool(*a == value);
  }
};

}  // namespace vorlik
