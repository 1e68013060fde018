#pragma once

#include <string>
#include <string_view>

namespace vorlik {

// `text` safe inside HTML or XML, in element content and in quoted attribute values alike.
std::string markup_escape(std::string_view text);

}  // namespace vorlik
