#pragma once

#include <string>
#include <string_view>

namespace vorlik {

// Every maximal invalid UTF-8 subsequence becomes one U+FFFD, so a cut inside a multi-byte
// character ends in exactly one replacement character.
std::string lossy_utf8(std::string_view bytes);

// `text` (valid UTF-8) without leading and trailing Unicode white space.
std::string_view trim_white_space(std::string_view text);

}  // namespace vorlik
