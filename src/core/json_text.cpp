#include "core/json_text.hpp"

namespace vorlik {

void append_json_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The library's shortest form, ".0" and exponent included.
  out += to_json_text(ordered_json(value));
}

}  // namespace vorlik
