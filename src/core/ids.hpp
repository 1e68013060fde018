#pragma once

#include <string>
#include <string_view>

namespace vorlik {

// "<prefix>_<uuid v4>", or the bare UUID for an empty prefix. Never parsed back.
std::string new_id(std::string_view prefix);

// A random version-4 UUID in lower-case hyphenated form (36 characters).
std::string new_uuid_v4();

}  // namespace vorlik
