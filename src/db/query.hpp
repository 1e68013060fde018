#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "db/db.hpp"

// The common shapes of a repository function: take the lock, use the cached statement, bind
// ?1..?N, read the rows, map failures to "Database error: …".
namespace vorlik::db {

template <typename Reader>
using RowRecord = typename std::invoke_result_t<Reader&, const Row&>::value_type;

// The first row, or none.
template <typename Reader, typename... Params>
Result<std::optional<RowRecord<Reader>>> query_optional(Db& db, std::string_view sql, Reader reader,
                                                        const Params&... params) {
  auto lock = lock_db(db);
  auto statement = TRY(lock->prepare_cached(sql));
  TRY(statement.bind_all(params...));
  return TRY(statement.optional(reader));
}

// The first row; none is the "no row" error.
template <typename Reader, typename... Params>
Result<RowRecord<Reader>> query_one(Db& db, std::string_view sql, Reader reader,
                                    const Params&... params) {
  auto lock = lock_db(db);
  auto statement = TRY(lock->prepare_cached(sql));
  TRY(statement.bind_all(params...));
  return TRY(statement.one(reader));
}

// Every row in the statement's order.
template <typename Reader, typename... Params>
Result<std::vector<RowRecord<Reader>>> query_list(Db& db, std::string_view sql, Reader reader,
                                                  const Params&... params) {
  auto lock = lock_db(db);
  auto statement = TRY(lock->prepare_cached(sql));
  TRY(statement.bind_all(params...));
  return TRY(statement.all(reader));
}

// Every row in the statement's order written into `out` as a JSON array, each row by
// `write_row(out, row)` as soon as it is stepped to, so that a long list reaches its answer's
// text without being held as records first. The lock is held until the last row is written.
//
// The text is reserved at the size the last list written by the same writer came to: a list is
// mostly asked for again at about its size (a thread reopened, a project listed again), and a
// long text that doubles its room as it grows is copied about once over on the way. A longer
// list still grows; a much shorter one holds its room only until its answer is sent.
template <typename WriteRow, typename... Params>
Result<void> query_json_array(Db& db, std::string_view sql, std::string& out, WriteRow&& write_row,
                              const Params&... params) {
  static std::atomic<std::size_t> last_size = 0;
  const std::size_t start = out.size();
  // The escaper sets aside room for a text's worst case before it writes it, so a list reserved
  // at its very size would still grow (and be copied) for its last long text.
  constexpr std::size_t kEscapeRoom = 64 * 1024;
  out.reserve(start + last_size.load(std::memory_order_relaxed) + kEscapeRoom);
  auto lock = lock_db(db);
  auto statement = TRY(lock->prepare_cached(sql));
  TRY(statement.bind_all(params...));
  out += '[';
  for (bool first = true; TRY(statement.step()); first = false) {
    if (!first) out += ',';
    TRY(write_row(out, statement.row()));
  }
  out += ']';
  last_size.store(out.size() - start, std::memory_order_relaxed);
  return {};
}

// Binds the parameters to a statement the caller prepared and reads its first row.
template <typename Reader, typename... Params>
DbResult<RowRecord<Reader>> step_one(Statement& statement, Reader reader, const Params&... params) {
  TRY(statement.bind_all(params...));
  return statement.one(reader);
}

}  // namespace vorlik::db
