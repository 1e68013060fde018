/*
 * Replaces json_valid on one connection with a two-stage check. simdjson looks at a text first,
 * and its acceptance settles the answer as 1. Everything else goes to a prepared query on a
 * private in-memory database, whose result or error is passed on unchanged. Both stages share one
 * `Validator`, which SQLite owns after registration and deletes through `destroy`.
 */
#include "db/fast_json_valid.hpp"

#include <simdjson.h>
#include <sqlite3.h>

#include <memory>
#include <string>

namespace vorlik::db {
namespace {

// Parser, buffer and statement are reused from call to call, so two calls must never run at once.
struct Validator {
  simdjson::dom::parser parser;
  std::string buffer;
  // SQLite's own json_valid, asked about every value the strict reader refuses.
  sqlite3* builtin = nullptr;
  sqlite3_stmt* ask = nullptr;

  Validator() = default;
  Validator(const Validator&) = delete;
  Validator& operator=(const Validator&) = delete;
  // Both calls accept null, so a half-built validator can be destroyed too.
  ~Validator() {
    sqlite3_finalize(ask);
    sqlite3_close_v2(builtin);
  }

  bool strictly_valid(sqlite3_value* value) {
    // Tested before the text is fetched, since sqlite3_value_text converts other types in place
    // and the second stage must see the original value.
    if (sqlite3_value_type(value) != SQLITE_TEXT) return false;
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    const auto size = static_cast<std::size_t>(sqlite3_value_bytes(value));
    if (text == nullptr) return false;
    // simdjson may read up to SIMDJSON_PADDING bytes beyond the end. The `false` below tells it
    // not to make a padded copy, so the buffer has to hold that room.
    buffer.reserve(size + simdjson::SIMDJSON_PADDING);
    buffer.assign(text, size);
    simdjson::dom::element ignored;
    return parser.parse(buffer.data(), buffer.size(), false).get(ignored) == simdjson::SUCCESS;
  }

  void answer_as_sqlite(sqlite3_context* context, sqlite3_value* value) {
    sqlite3_reset(ask);
    int code = sqlite3_bind_value(ask, 1, value);
    if (code == SQLITE_OK) code = sqlite3_step(ask);
    if (code == SQLITE_ROW) {
      // The result is copied here, before the reset makes the column value invalid.
      sqlite3_result_value(context, sqlite3_column_value(ask, 0));
    } else {
      sqlite3_result_error(context, sqlite3_errmsg(builtin), -1);
    }
    sqlite3_reset(ask);
    // Drops the bound value, so a large text is not kept until the next call.
    sqlite3_clear_bindings(ask);
  }
};

void json_valid(sqlite3_context* context, int, sqlite3_value** arguments) {
  auto& validator = *static_cast<Validator*>(sqlite3_user_data(context));
  if (validator.strictly_valid(arguments[0])) {
    sqlite3_result_int(context, 1);
  } else {
    validator.answer_as_sqlite(context, arguments[0]);
  }
}

void destroy(void* validator) {
  delete static_cast<Validator*>(validator);
}

}  // namespace

DbResult<void> install_fast_json_valid(Connection& connection) {
  auto validator = std::make_unique<Validator>();
  int code = sqlite3_open_v2(":memory:", &validator->builtin,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (code != SQLITE_OK) return db_fail(sqlite_error(validator->builtin, code));
  code =
      sqlite3_prepare_v2(validator->builtin, "SELECT json_valid(?1)", -1, &validator->ask, nullptr);
  if (code != SQLITE_OK) return db_fail(sqlite_error(validator->builtin, code));
  // The function sits in the schema's CHECK constraints, which take only deterministic,
  // harmless functions; on failure SQLite itself destroys the validator.
  code = sqlite3_create_function_v2(connection.handle(), "json_valid", 1,
                                    SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                    validator.release(), json_valid, nullptr, nullptr, destroy);
  if (code != SQLITE_OK) return db_fail(sqlite_error(connection.handle(), code));
  return {};
}

}  // namespace vorlik::db
