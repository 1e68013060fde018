#pragma once

#include <concepts>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/json_read.hpp"
#include "core/json_shape.hpp"

// Every record the window sends is declared once, as an input shape beside the command that reads
// it: its name and its fields in the order they are read. The strict reader below and the
// generator of the front end's types (core/json_shape_ts.hpp) both read that one declaration.
namespace vorlik {

// Specialised beside a record the window sends: `static constexpr std::string_view name` and
// `static constexpr auto fields = std::tuple{input_field(…), …}`; optionally
// `static constexpr bool array_form = true` when the record is also sent as the array of its
// fields in declaration order, missing trailing elements counting as absent.
template <typename R>
struct JsonInput;

template <typename T>
concept JsonInputRecord = requires {
  JsonInput<T>::fields;
};

template <typename T>
concept ArrayFormInput = JsonInputRecord<T> && JsonInput<T>::array_form;

template <typename T>
struct IsWireKeyedMap : std::false_type {};
template <JsonWireEnum K, typename V>
struct IsWireKeyedMap<std::map<K, V>> : std::true_type {};

// Specialised beside a value that reads itself, whose form is not a list of fixed fields:
// `static JsonResult<T> read(const ordered_json&)`. The front end types it by its `JsonShape` or
// its `JsonTs`.
template <typename T>
struct JsonReads;

template <typename T>
concept SelfReadJson = requires(const ordered_json& value) {
  { JsonReads<T>::read(value) } -> std::same_as<JsonResult<T>>;
};

// How a field may be left out; the member's type says which, unless the field is marked
// `or_default()`:
//   T                                 required: a missing key is refused, null goes to T's reader
//   T, or_default()                   a missing key keeps the member's initial value
//   std::optional<T>                  a missing key and null both read as none
//   std::optional<std::optional<T>>   a missing key reads as none, null as a present none
enum class Presence { required, defaulted, optional, clearable };

template <typename V>
constexpr Presence presence_of_member() {
  if constexpr (!IsOptional<V>::value) {
    return Presence::required;
  } else if constexpr (IsOptional<typename V::value_type>::value) {
    return Presence::clearable;
  } else {
    return Presence::optional;
  }
}

// What a field's value reads as, once its presence is settled.
template <typename V>
struct InputValue {
  using type = V;
};
template <typename V>
struct InputValue<std::optional<V>> {
  using type = typename InputValue<V>::type;
};

template <typename R, typename V>
struct JsonInputField {
  using Record = R;
  using Member = V;
  using Value = typename InputValue<V>::type;

  std::string_view key;
  V R::*member;
  Presence presence = presence_of_member<V>();

  constexpr JsonInputField or_default() const {
    static_assert(!IsOptional<V>::value, "an optional member is already none when absent");
    JsonInputField out = *this;
    out.presence = Presence::defaulted;
    return out;
  }
};

template <typename R, typename V>
constexpr JsonInputField<R, V> input_field(std::string_view key, V R::*member) {
  return {key, member};
}

template <typename R, typename Visit>
constexpr void for_each_input_field(Visit&& visit) {
  std::apply([&](const auto&... field) { (visit(field), ...); }, JsonInput<R>::fields);
}

// The record's name in the reader's errors ("expected struct FlowInput").
template <JsonInputRecord R>
std::string input_record_expectation() {
  return "struct " + std::string(JsonInput<R>::name);
}

template <typename T>
JsonResult<T> read_json_input(const ordered_json& value);

// Reads one field's `value` (null when the key is absent) into `out`. False when a required
// field is absent, which the caller reports in its own time; a wrong value fails with the
// reader's reason, its path not yet prefixed with the key.
template <typename Field>
JsonResult<bool> read_input_member(const Field& field, const ordered_json* value,
                                   typename Field::Member& out) {
  using Member = typename Field::Member;
  using Value = typename Field::Value;
  if constexpr (!IsOptional<Member>::value) {
    if (value == nullptr) return field.presence == Presence::defaulted;
    out = TRY(read_json_input<Value>(*value));
  } else if constexpr (!IsOptional<typename Member::value_type>::value) {
    if (value == nullptr || value->is_null()) {
      out.reset();
      return true;
    }
    out.emplace(TRY(read_json_input<Value>(*value)));
  } else {
    if (value == nullptr) {
      out.reset();
    } else if (value->is_null()) {
      out.emplace();
    } else {
      out.emplace(TRY(read_json_input<Value>(*value)));
    }
  }
  return true;
}

// The field at `index` of a record read from `value`: by key from an object, by position from
// the array form; null when absent.
template <typename Field>
const ordered_json* input_field_value(const ordered_json& value, const Field& field,
                                      std::size_t index) {
  if (value.is_array()) return index < value.size() ? &value[index] : nullptr;
  const auto found = value.find(field.key);
  return found == value.end() ? nullptr : &*found;
}

// A record from an object (or, when it has one, its array form), field by field in declaration
// order; keys it does not declare are ignored. A wrong value fails at once; a missing required
// key is reported after every field was read, as the first one missing.
template <JsonInputRecord R>
JsonResult<R> read_json_input_record(const ordered_json& value) {
  constexpr std::size_t field_count = std::tuple_size_v<decltype(JsonInput<R>::fields)>;
  if (ArrayFormInput<R> && value.is_array()) {
    if (value.size() > field_count) {
      return std::unexpected(invalid_length_error(value.size(), "fewer elements in array"));
    }
  } else if (!value.is_object()) {
    return std::unexpected(invalid_type_error(value, input_record_expectation<R>()));
  }
  R record{};
  std::string_view first_missing;
  std::size_t index = 0;
  const auto read_field = [&](const auto& field) -> JsonResult<void> {
    const ordered_json* member = input_field_value(value, field, index++);
    auto present = read_input_member(field, member, record.*field.member);
    if (!present) return std::unexpected(at_json_key(std::move(present).error(), field.key));
    if (!*present && first_missing.empty()) first_missing = field.key;
    return {};
  };
  JsonResult<void> failure;
  std::apply(
      [&](const auto&... field) { static_cast<void>(((failure = read_field(field)) && ...)); },
      JsonInput<R>::fields);
  if (!failure) return std::unexpected(std::move(failure).error());
  if (!first_missing.empty()) return std::unexpected(missing_field_error(first_missing));
  return record;
}

// An object keyed by the wire names of an enum; a name given twice: the last one counts.
template <typename Map>
JsonResult<Map> read_json_wire_keyed_map(const ordered_json& value) {
  using Key = typename Map::key_type;
  if (!value.is_object()) return std::unexpected(invalid_type_error(value, "a map"));
  Map out;
  for (const auto& [name, item] : value.items()) {
    const auto key = TRY(read_json_unit_variant(ordered_json(name), JsonEnum<Key>::names.values));
    auto read = read_json_input<typename Map::mapped_type>(item);
    if (!read) return std::unexpected(at_json_key(std::move(read).error(), name));
    out.insert_or_assign(static_cast<Key>(key), std::move(*read));
  }
  return out;
}

template <typename T>
JsonResult<T> read_json_input(const ordered_json& value) {
  if constexpr (SelfReadJson<T>) {
    return JsonReads<T>::read(value);
  } else if constexpr (JsonInputRecord<T>) {
    return read_json_input_record<T>(value);
  } else if constexpr (JsonWireEnum<T>) {
    const auto index = TRY(read_json_unit_variant(value, JsonEnum<T>::names.values));
    return static_cast<T>(index);
  } else if constexpr (IsWireKeyedMap<T>::value) {
    return read_json_wire_keyed_map<T>(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return read_json_string(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return read_json_bool(value);
  } else if constexpr (JsonInteger<T>) {
    return read_json_integer<T>(value);
  } else if constexpr (std::is_same_v<T, double>) {
    return read_json_f64(value);
  } else if constexpr (IsVector<T>::value) {
    return read_json_array(value, [](const ordered_json& item) {
      return read_json_input<typename T::value_type>(item);
    });
  } else {
    static_assert(sizeof(T) == 0, "declare how the window sends this type");
  }
}

}  // namespace vorlik
