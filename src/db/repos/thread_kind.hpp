#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "core/json_shape.hpp"

namespace vorlik::db {

// What a thread is for. Stored and sent as its wire name; everything past the row reader and the
// window's request works with the enum.
enum class ThreadKind { build, product_design, founder };

inline constexpr std::array<std::string_view, 3> kThreadKindWireNames = {"build", "product-design",
                                                                         "founder"};

constexpr std::string_view wire_name(ThreadKind kind) {
  return kThreadKindWireNames[static_cast<std::size_t>(kind)];
}

// Exact, case-sensitive matches of a wire name; anything else is none.
constexpr std::optional<ThreadKind> parse_thread_kind(std::string_view text) {
  for (std::size_t i = 0; i < kThreadKindWireNames.size(); ++i) {
    if (kThreadKindWireNames[i] == text) return static_cast<ThreadKind>(i);
  }
  return std::nullopt;
}

}  // namespace vorlik::db

namespace vorlik {

template <>
struct JsonEnum<db::ThreadKind> {
  static constexpr WireNames names{"ThreadKind", db::kThreadKindWireNames};
};

}  // namespace vorlik
