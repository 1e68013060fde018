#pragma once

#include <fmt/format.h>

#include <string_view>
#include <utility>

namespace vorlik {

// Writes `text` and a line break to standard error in one write, so lines from several threads
// never interleave. For the few lines the system words without an area tag; everything else
// goes through `log_line`.
void log_plain_line(std::string_view text);

// The one way to write a diagnostic: "[area] " and the text, one line on standard error.
// Secrets (keys, tokens, sealed values, remote credentials) never go into a line.
template <typename... Args>
void log_line(std::string_view area, fmt::format_string<Args...> format, Args&&... args) {
  log_plain_line(fmt::format("[{}] {}", area, fmt::format(format, std::forward<Args>(args)...)));
}

}  // namespace vorlik
