#pragma once

#include <string>
#include <string_view>

namespace vorlik {

// `text` without leading and/or trailing characters of the Unicode White_Space property
// (blanks, tabs, line breaks, no-break and ideographic spaces, …).
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// The pieces of `text` between runs of White_Space characters, joined with single spaces.
std::string collapse_white_space(std::string_view text);

// Full Unicode case mapping, independent of the user's locale: one character may become several
// ("ß" → "SS", "İ" → "i̇"), and a final capital sigma lowers to "ς".
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// The text between double quotes with quotes, backslashes and control characters escaped
// (\", \\, \n, \r, \t, \0, \u{1b}), as error descriptions show a string value.
std::string debug_quote(std::string_view text);

}  // namespace vorlik
