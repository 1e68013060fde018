#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

// The model's arguments as the tools read them: arguments that are not an object have no keys,
// and a key of the wrong JSON type counts as missing.
namespace vorlik::agent::tools {

inline std::optional<std::string> string_argument(const json& arguments, std::string_view key) {
  if (!arguments.is_object()) return std::nullopt;
  const auto found = arguments.find(key);
  if (found == arguments.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace vorlik::agent::tools
