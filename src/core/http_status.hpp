#pragma once

#include <cstdint>
#include <string>

namespace vorlik {

// The code, a space and its standard reason phrase ("429 Too Many Requests"), or
// "<unknown status code>" in place of the phrase for a code without one.
std::string http_status_text(std::uint16_t status);

}  // namespace vorlik
