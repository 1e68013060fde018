#pragma once

#include <array>
#include <string_view>

#include "core/json_shape.hpp"

namespace vorlik::db {

// What a thread is for. Stored and sent as its wire name; everything past the row reader and the
// window's request works with the enum.
enum class ThreadKind { build, product_design, founder };

inline constexpr std::array<std::string_view, 3> kThreadKindWireNames = {"build", "product-design",
                                                                         "founder"};

}  // namespace vorlik::db

namespace vorlik {

template <>
struct JsonEnum<db::ThreadKind> {
  static constexpr WireNames names{"ThreadKind", db::kThreadKindWireNames};
};

}  // namespace vorlik
