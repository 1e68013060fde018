#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json.hpp"

// Reading JSON into records with the reader's standard failure wording ("invalid type: floating
// point `1.5`, expected u64", "missing field `model`", …), which some answers carry verbatim.
namespace vorlik {

template <typename J>
concept JsonDom = std::same_as<J, json> || std::same_as<J, ordered_json>;

// One JSON document, nothing after it. A key given twice: the last one counts. Nesting deeper
// than 128 levels is refused ("recursion limit exceeded"), so no later walk can exhaust the stack.
template <JsonDom J = json>
JsonResult<J> parse_json(std::string_view text);

// The same, but a key given twice in any object is refused: "duplicate field `key`".
template <JsonDom J = json>
JsonResult<J> parse_json_strict(std::string_view text);

// --- The reader's wording -------------------------------------------------------------------

// How errors name a number with a fraction or an exponent: the shortest text that reads back to
// the same double, always with a decimal point or an exponent ("2.0", "1.5", "1e20", "1e-7").
std::string describe_float(double value);

// null, boolean `true`, integer `5`, floating point `1.5`, string "a\n", sequence, map.
template <JsonDom J>
std::string describe_json_value(const J& value);

JsonError invalid_type_error(std::string_view described_value, std::string_view expected);
JsonError invalid_value_error(std::string_view described_value, std::string_view expected);
JsonError invalid_length_error(std::size_t length, std::string_view expected);
JsonError missing_field_error(std::string_view key);
// "unknown variant `x`, expected one of `a`, `b`, `c`" (or "`a` or `b`", or "`a`" for fewer).
JsonError unknown_variant_error(std::string_view name, std::span<const std::string_view> variants);

template <JsonDom J>
JsonError invalid_type_error(const J& value, std::string_view expected) {
  return invalid_type_error(describe_json_value(value), expected);
}

// The error as seen from the enclosing object or array: the path gains `key` or `[index]`.
JsonError at_json_key(JsonError error, std::string_view key);
JsonError at_json_index(JsonError error, std::size_t index);

// --- Value readers: callables taking a json or ordered_json ----------------------------------

struct ReadJsonString {
  template <JsonDom J>
  JsonResult<std::string> operator()(const J& value) const {
    if (!value.is_string()) return std::unexpected(invalid_type_error(value, "a string"));
    return value.template get<std::string>();
  }
};
inline constexpr ReadJsonString read_json_string{};

struct ReadJsonBool {
  template <JsonDom J>
  JsonResult<bool> operator()(const J& value) const {
    if (!value.is_boolean()) return std::unexpected(invalid_type_error(value, "a boolean"));
    return value.template get<bool>();
  }
};
inline constexpr ReadJsonBool read_json_bool{};

// Any JSON number, integers included.
struct ReadJsonF64 {
  template <JsonDom J>
  JsonResult<double> operator()(const J& value) const {
    if (!value.is_number()) return std::unexpected(invalid_type_error(value, "f64"));
    return value.template get<double>();
  }
};
inline constexpr ReadJsonF64 read_json_f64{};

template <typename T>
concept JsonInteger = std::integral<T> && !std::same_as<T, bool>;

template <JsonInteger T>
constexpr std::string_view integer_type_name() {
  constexpr std::string_view signed_names[] = {"i8", "i16", "", "i32", "", "", "", "i64"};
  constexpr std::string_view unsigned_names[] = {"u8", "u16", "", "u32", "", "", "", "u64"};
  return std::is_signed_v<T> ? signed_names[sizeof(T) - 1] : unsigned_names[sizeof(T) - 1];
}

// Only a JSON integer within T's range: 3.0 and 1e3 are numbers with a fraction or an exponent
// and are refused as floating point; 300 for a u8 is refused as an invalid value.
template <JsonInteger T>
struct ReadJsonInteger {
  template <JsonDom J>
  JsonResult<T> operator()(const J& value) const {
    constexpr std::string_view name = integer_type_name<T>();
    if (value.is_number_unsigned()) {
      const auto number = value.template get<std::uint64_t>();
      if (std::in_range<T>(number)) return static_cast<T>(number);
      return std::unexpected(invalid_value_error(describe_json_value(value), name));
    }
    if (value.is_number_integer()) {
      const auto number = value.template get<std::int64_t>();
      if (std::in_range<T>(number)) return static_cast<T>(number);
      return std::unexpected(invalid_value_error(describe_json_value(value), name));
    }
    return std::unexpected(invalid_type_error(value, name));
  }
};
template <JsonInteger T>
inline constexpr ReadJsonInteger<T> read_json_integer{};
inline constexpr ReadJsonInteger<std::int64_t> read_json_i64{};
inline constexpr ReadJsonInteger<std::uint64_t> read_json_u64{};

template <typename Read, typename J>
using JsonReadValue = typename std::invoke_result_t<const Read&, const J&>::value_type;

// A JSON array, each element read with `read`.
template <JsonDom J, typename Read>
JsonResult<std::vector<JsonReadValue<Read, J>>> read_json_array(const J& value, const Read& read) {
  if (!value.is_array()) return std::unexpected(invalid_type_error(value, "a sequence"));
  std::vector<JsonReadValue<Read, J>> out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto element = read(value[i]);
    if (!element) return std::unexpected(at_json_index(std::move(element).error(), i));
    out.push_back(std::move(*element));
  }
  return out;
}

// A value without data, named by one of `variants`: either the name as a string, or an object
// whose only key is the name and whose value is null. Gives the name's index in `variants`.
template <JsonDom J>
JsonResult<std::size_t> read_json_unit_variant(const J& value,
                                               std::span<const std::string_view> variants) {
  const auto index_of = [&](const std::string& name) -> JsonResult<std::size_t> {
    for (std::size_t i = 0; i < variants.size(); ++i) {
      if (variants[i] == name) return i;
    }
    return std::unexpected(unknown_variant_error(name, variants));
  };
  if (value.is_string()) return index_of(value.template get<std::string>());
  if (value.is_object()) {
    if (value.size() != 1) {
      return std::unexpected(
          invalid_value_error(describe_json_value(value), "map with a single key"));
    }
    const auto entry = value.begin();
    const auto index = index_of(entry.key());
    if (index && !entry.value().is_null()) {
      return std::unexpected(invalid_type_error(entry.value(), "unit"));
    }
    return index;
  }
  return std::unexpected(invalid_type_error(value, "string or map"));
}

// Reads one record field by field in declaration order, from an object by key (keys it does not
// ask for are ignored) or from an array holding the fields in declaration order.
//
// As with derived readers, a wrong value fails at once, while a missing required key is only
// reported by finish(), after every field was read; until then its value is default-constructed.
// The caller must therefore check finish() before using what it read.
template <JsonDom J>
class JsonRecordReader {
 public:
  // `record` names the record in errors ("struct SessionConfig"); `field_count` is the number of
  // declared fields, which the array form must hold.
  static JsonResult<JsonRecordReader> open(const J& value, std::string record,
                                           std::size_t field_count) {
    if (!value.is_object() && !value.is_array()) {
      return std::unexpected(invalid_type_error(value, record));
    }
    return JsonRecordReader(value, std::move(record), field_count);
  }
  // The reader keeps a reference to the value, so it must outlive the reader.
  static JsonResult<JsonRecordReader> open(const J&& value, std::string record,
                                           std::size_t field_count) = delete;

  // Must be present; null is passed to `read`, which decides.
  template <typename Read>
  JsonResult<JsonReadValue<Read, J>> required(std::string_view key, const Read& read) {
    const auto field = TRY(next_field(key, false));
    if (field == nullptr) {
      if (first_missing_.empty()) first_missing_ = key;
      return JsonReadValue<Read, J>{};
    }
    return read_at(key, *field, read);
  }

  // A missing key and null both read as none.
  template <typename Read>
  JsonResult<std::optional<JsonReadValue<Read, J>>> optional(std::string_view key,
                                                             const Read& read) {
    const auto field = TRY(next_field(key, false));
    if (field == nullptr || field->is_null()) return std::optional<JsonReadValue<Read, J>>{};
    return std::optional(TRY(read_at(key, *field, read)));
  }

  // A missing key (or a missing array element) reads as `fallback`.
  template <typename Read>
  JsonResult<JsonReadValue<Read, J>> or_default(std::string_view key, const Read& read,
                                                JsonReadValue<Read, J> fallback) {
    const auto field = TRY(next_field(key, true));
    if (field == nullptr) return fallback;
    return read_at(key, *field, read);
  }

  // The first missing required key, or surplus elements in the array form.
  JsonResult<void> finish() const {
    if (value_->is_array() && value_->size() > field_count_) {
      return std::unexpected(invalid_length_error(value_->size(), "fewer elements in array"));
    }
    if (!first_missing_.empty()) return std::unexpected(missing_field_error(first_missing_));
    return {};
  }

 private:
  JsonRecordReader(const J& value, std::string record, std::size_t field_count)
      : value_(&value), record_(std::move(record)), field_count_(field_count) {}

  // The next field's value, or null when it is absent and that may be so.
  JsonResult<const J*> next_field(std::string_view key, bool may_be_missing) {
    if (value_->is_object()) {
      const auto it = value_->find(key);
      return it == value_->end() ? nullptr : &*it;
    }
    const std::size_t position = position_++;
    if (position < value_->size()) return &(*value_)[position];
    if (may_be_missing) return nullptr;
    return std::unexpected(invalid_length_error(value_->size(), array_expectation()));
  }

  std::string array_expectation() const {
    return record_ + " with " + std::to_string(field_count_) +
           (field_count_ == 1 ? " element" : " elements");
  }

  template <typename Read>
  static JsonResult<JsonReadValue<Read, J>> read_at(std::string_view key, const J& field,
                                                    const Read& read) {
    auto result = read(field);
    if (!result) return std::unexpected(at_json_key(std::move(result).error(), key));
    return result;
  }

  const J* value_;
  std::string record_;
  std::size_t field_count_;
  std::size_t position_ = 0;
  std::string first_missing_;
};

// --- Definitions of the templates above ------------------------------------------------------

std::string describe_json_string(std::string_view text);

template <JsonDom J>
std::string describe_json_value(const J& value) {
  switch (value.type()) {
    case J::value_t::null:
      return "null";
    case J::value_t::boolean:
      return value.template get<bool>() ? "boolean `true`" : "boolean `false`";
    case J::value_t::number_unsigned:
      return "integer `" + std::to_string(value.template get<std::uint64_t>()) + "`";
    case J::value_t::number_integer:
      return "integer `" + std::to_string(value.template get<std::int64_t>()) + "`";
    case J::value_t::number_float:
      return "floating point `" + describe_float(value.template get<double>()) + "`";
    case J::value_t::string:
      return describe_json_string(value.template get_ref<const std::string&>());
    case J::value_t::array:
      return "sequence";
    case J::value_t::object:
      return "map";
    case J::value_t::binary:
      return "byte array";
    case J::value_t::discarded:
      break;
  }
  return "unit value";
}

}  // namespace vorlik
