#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace vorlik {

bool is_valid_utf8(std::string_view bytes);

// Every maximal invalid subsequence becomes one U+FFFD: a multi-byte character cut off at the end
// of a buffer turns into exactly one replacement character, and valid text passes unchanged.
std::string decode_utf8_lossy(std::string_view bytes);

// The number of Unicode scalar values ("characters") in valid UTF-8 text.
std::size_t count_scalars(std::string_view text);

// The longest prefix of at most `max_bytes` bytes that does not split a character.
std::string_view prefix_within_bytes(std::string_view text, std::size_t max_bytes);

// The prefix holding the first `max_scalars` characters (all of `text` when it has fewer).
std::string_view prefix_within_scalars(std::string_view text, std::size_t max_scalars);

// Whether the text holds a C0 control, DEL or a C1 control (U+0080–U+009F, C2 80–C2 9F).
bool has_control_character(std::string_view text);

// A path as text for messages and replies; bytes that are not UTF-8 become U+FFFD.
std::string path_to_text(const std::filesystem::path& path);

}  // namespace vorlik
