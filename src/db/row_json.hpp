#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "core/json.hpp"
#include "core/json_shape.hpp"
#include "core/json_text.hpp"
#include "db/statement.hpp"

// Writes a result row straight into JSON text in a record's form, so a long list reaches its
// answer without a record of strings per row: each field from the column of the same name in
// snake case ("projectId" from `project_id`), its bytes escaped as the row holds them. The text
// is byte for byte what `append_json_record` writes for the record the repository's reader makes
// of the same row, and a column that reader refuses fails the row the same way.
namespace vorlik::db {

// "autoTitleGeneratedAt" → "auto_title_generated_at".
std::string column_for_json_key(std::string_view key);

// Fields whose value a single column gives as it stands (an enum's by its wire name); others are
// written by the caller.
template <typename V>
concept ColumnValue = std::same_as<V, std::string> || std::same_as<V, std::optional<std::string>> ||
    std::same_as<V, bool> || JsonWireEnum<V>;

namespace detail {

// What `append_row_json_with` is given for a record whose every field a column gives.
struct NoOtherFields {};

template <JsonRecord R>
constexpr std::size_t field_count = std::tuple_size_v<std::decay_t<decltype(JsonShape<R>::fields)>>;

// Per field: its column's name and its key as written after a comma (`,"key":`), worked out once.
template <JsonRecord R>
struct RowJsonLayout {
  std::array<std::string, field_count<R>> columns;
  std::array<std::string, field_count<R>> keys;
};

template <JsonRecord R>
const RowJsonLayout<R>& row_json_layout() {
  static const RowJsonLayout<R> layout = [] {
    RowJsonLayout<R> made;
    std::size_t index = 0;
    for_each_json_field<R>([&](const auto& field) {
      made.columns[index] = column_for_json_key(field.key);
      made.keys[index] = ",";
      append_json_string(made.keys[index], field.key);
      made.keys[index] += ':';
      ++index;
    });
    return made;
  }();
  return layout;
}

// The column's text as a JSON string, failing as the readers do on bytes that are not UTF-8.
inline DbResult<void> append_quoted_column_text(std::string& out, std::string_view text,
                                                std::string_view column) {
  out += '"';
  if (!append_utf8_json_escaped(out, text)) return db_fail(Row::not_utf8(column));
  out += '"';
  return {};
}

// The field, key and value, from the column at `index`; nothing for an absent value the record
// leaves out.
template <typename V>
DbResult<void> append_column_field(std::string& out, const Row& row, int index,
                                   std::string_view column, WhenAbsent absent,
                                   const std::string& key) {
  if constexpr (std::same_as<V, std::string>) {
    const auto text = TRY(row.unchecked_text(index, column));
    out += key;
    return append_quoted_column_text(out, text, column);
  } else if constexpr (std::same_as<V, std::optional<std::string>>) {
    const auto text = TRY(row.optional_unchecked_text(index, column));
    if (!text && absent == WhenAbsent::omitted) return {};
    out += key;
    if (text) return append_quoted_column_text(out, *text, column);
    out += "null";
  } else if constexpr (JsonWireEnum<V>) {
    const auto text = TRY(row.text_view(index, column));
    if (std::ranges::find(JsonEnum<V>::names.values, text) == JsonEnum<V>::names.values.end())
      return db_fail(unknown_name_error(column));
    out += key;
    return append_quoted_column_text(out, text, column);
  } else {
    const bool value = TRY(row.flag(index, column));
    out += key;
    out += value ? "true" : "false";
  }
  return {};
}

}  // namespace detail

// Writes the rows of one statement as records `R`, each column found by name once for all of
// them. A field that no single column gives is written by `write_other(key, row, out)`, which
// appends its value (its key is already written) and answers DbResult<void>. The columns are
// read in the record's order, and each is looked for when first read, so a row fails on the
// same column the reader would.
template <JsonRecord R>
class RowJsonWriter {
 public:
  template <typename WriteOther>
  DbResult<void> append_with(std::string& out, const Row& row, WriteOther&& write_other) {
    static_assert(!TaggedJsonRecord<R>, "tagged records are not written from rows");
    const auto& layout = detail::row_json_layout<R>();
    const std::size_t start = out.size();
    DbResult<void> status;
    std::size_t index = 0;
    for_each_json_field<R>([&](const auto& field) {
      using Value = typename std::decay_t<decltype(field)>::Value;
      const std::size_t at = index++;
      if (!status) return;
      if constexpr (ColumnValue<Value>) {
        status = append_column<Value>(out, row, at, field.absent);
      } else {
        static_assert(!std::same_as<std::decay_t<WriteOther>, detail::NoOtherFields>,
                      "a field that no column gives needs a writer of its own");
        out += layout.keys[at];
        status = write_other(field.key, row, out);
      }
    });
    TRY(std::move(status));
    // Every key was written after a comma; the first one opens the object instead.
    if (out.size() == start) {
      out += "{}";
    } else {
      out[start] = '{';
      out += '}';
    }
    return {};
  }

  DbResult<void> operator()(std::string& out, const Row& row) {
    return append_with(out, row, detail::NoOtherFields{});
  }

 private:
  template <typename V>
  DbResult<void> append_column(std::string& out, const Row& row, std::size_t at,
                               WhenAbsent absent) {
    const auto& layout = detail::row_json_layout<R>();
    const int index = TRY(positions_[at].in(row, layout.columns[at]));
    return detail::append_column_field<V>(out, row, index, layout.columns[at], absent,
                                          layout.keys[at]);
  }

  std::array<ColumnPosition, detail::field_count<R>> positions_;
};

}  // namespace vorlik::db
