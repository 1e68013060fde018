#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorlik {

// One side of a query pair: control bytes, DEL, bytes above 0x7F and the characters
// space " # % & + / : < = > ? ` become %XX (upper-case hexadecimal); the rest stays.
std::string percent_encode_query_part(std::string_view text);

// One side of an application/x-www-form-urlencoded pair: letters, digits and * - . _ stay, a
// space becomes "+", every other byte %XX (upper-case hexadecimal).
std::string form_encode_part(std::string_view text);

// %XX sequences decoded (a malformed one is kept as it stands) and, with `plus_is_space`, "+"
// read as a space; bytes that are not UTF-8 afterwards become U+FFFD.
std::string percent_decode_lossy(std::string_view text, bool plus_is_space);

// application/x-www-form-urlencoded pairs in order: empty pieces skipped, a piece without "="
// has an empty value, both sides decoded with "+" as a space.
std::vector<std::pair<std::string, std::string>> form_decode_pairs(std::string_view query);

}  // namespace vorlik
