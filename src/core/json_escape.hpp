#pragma once

#include <string>
#include <string_view>

// The escaper behind `append_json_escaped`, by the width of the vector code it runs. The widest
// the processor has is used; the narrower one stays for processors without it.
namespace vorlik {

enum class EscapeWidth { sse2, avx2 };

bool processor_has(EscapeWidth width);

// `append_json_escaped` and `append_utf8_json_escaped` through the given width, which the
// processor must have.
void append_json_escaped_as(std::string& out, std::string_view text, EscapeWidth width);
bool append_utf8_json_escaped_as(std::string& out, std::string_view text, EscapeWidth width);

}  // namespace vorlik
