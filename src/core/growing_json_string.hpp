#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorlik {

// A text's JSON string form kept beside it while the text only grows, so writing the text again
// costs a copy of what was escaped before and the escape of what was added since.
struct GrowingJsonString {
  std::string escaped;   // the inside of the string for the first `done` bytes of the text
  std::size_t done = 0;  // always at a character boundary
  bool invalid = false;  // the text holds bytes that are not UTF-8 and is written whole
};

// Forgets the form: for a text that was replaced rather than extended.
void reset_json_string(GrowingJsonString& form);

// Appends `text` exactly as `append_json_string` would. `text` must extend the text last written
// through `form`, unless the form was reset since.
void append_growing_json_string(std::string& out, GrowingJsonString& form, std::string_view text);

}  // namespace vorlik
