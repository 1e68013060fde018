/*
 * Maps camel-case JSON keys to snake-case columns: each ASCII capital becomes `_` plus its
 * lowercase letter, other bytes pass unchanged.
 */
#include "db/row_json.hpp"

namespace vorlik::db {

std::string column_for_json_key(std::string_view key) {
  std::string column;
  column.reserve(key.size() + 4);
  for (const char c : key) {
    if (c >= 'A' && c <= 'Z') {
      column += '_';
      column += static_cast<char>(c - 'A' + 'a');
    } else {
      column += c;
    }
  }
  return column;
}

}  // namespace vorlik::db
