#pragma once

#include <array>
#include <string_view>

#include "core/json_shape.hpp"

namespace vorlik::services {

// How a pull request is merged; the wire names are GitHub's merge_method values.
enum class MergeMethod { merge, squash, rebase };

inline constexpr std::array<std::string_view, 3> kMergeMethodWireNames = {"merge", "squash",
                                                                          "rebase"};

}  // namespace vorlik::services

namespace vorlik {

template <>
struct JsonEnum<services::MergeMethod> {
  static constexpr WireNames names{"MergeMethod", services::kMergeMethodWireNames};
};

}  // namespace vorlik
