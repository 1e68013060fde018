#pragma once

// Older names of two core kit helpers, kept until their last callers move to utf8.hpp and
// text.hpp.

#include <string>
#include <string_view>

#include "core/text.hpp"
#include "core/utf8.hpp"

namespace vorlik {

inline std::string lossy_utf8(std::string_view bytes) { return decode_utf8_lossy(bytes); }

inline std::string_view trim_white_space(std::string_view text) { return trim(text); }

}  // namespace vorlik
