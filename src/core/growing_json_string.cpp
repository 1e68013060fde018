#include "core/growing_json_string.hpp"

#include "core/json.hpp"
#include "core/utf8.hpp"

namespace vorlik {
namespace {

// The length of `bytes` without a character cut short at its end, which the next piece may
// complete.
std::size_t whole_characters(std::string_view bytes) {
  const std::size_t size = bytes.size();
  for (std::size_t back = 1; back <= 4 && back <= size; ++back) {
    const auto c = static_cast<unsigned char>(bytes[size - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return length > back ? size - back : size;
  }
  return size;
}

}  // namespace

void reset_json_string(GrowingJsonString& form) {
  form = GrowingJsonString{};
}

void append_growing_json_string(std::string& out, GrowingJsonString& form, std::string_view text) {
  if (text.size() < form.done) reset_json_string(form);
  if (!form.invalid && text.size() > form.done) {
    const auto added = text.substr(form.done);
    const auto whole = added.substr(0, whole_characters(added));
    if (is_valid_utf8(whole)) {
      append_json_escaped(form.escaped, whole);
      form.done += whole.size();
    } else {
      form.invalid = true;
    }
  }
  // A text that is not UTF-8 throughout, or ends inside a character, takes the library's
  // replacements, which only the whole text gives.
  if (form.invalid || form.done != text.size()) return append_json_string(out, text);
  out.reserve(out.size() + form.escaped.size() + 2);
  out += '"';
  out += form.escaped;
  out += '"';
}

}  // namespace vorlik
