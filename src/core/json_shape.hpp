#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/json.hpp"

// Every record the window receives is declared once, as a shape beside its struct: its name and
// its fields in the order they are written. The JSON writer below and the generator of the front
// end's types both read that one declaration, so the two sides cannot drift apart. A writer that
// streams text would walk the same fields.
namespace vorlik {

// The wire names of an enum, in the enum's order, or the values a text field may hold; `name` is
// the type's name on the front end.
struct WireNames {
  std::string_view name;
  std::span<const std::string_view> values;
};

// Specialised beside an enum: `static constexpr WireNames names`.
template <typename E>
struct JsonEnum;

// Specialised beside a record: `static constexpr std::string_view name` and
// `static constexpr auto fields = std::tuple{json_field(…), …}`; optionally
// `static constexpr std::string_view type`, written first as "type" (tagged events).
template <typename R>
struct JsonShape;

// Specialised beside a std::variant of records the window tells apart by their "type":
// `static constexpr std::string_view name`, the union's name on the front end.
template <typename V>
struct JsonAlias;

template <typename T>
concept JsonRecord = requires {
  JsonShape<T>::fields;
};

template <typename T>
concept JsonWireEnum = requires {
  JsonEnum<T>::names;
};

template <typename T>
concept TaggedJsonRecord = JsonRecord<T> && requires {
  JsonShape<T>::type;
};

// What an absent optional becomes: null under its key, or no key at all.
enum class WhenAbsent { null, omitted };

// One field: its key, the member it is read from, and how the window types it. `Declared` is the
// type the window sees when the member holds an already written document.
template <typename R, typename V, typename Declared = V>
struct JsonField {
  using Record = R;
  using Value = V;
  using DeclaredType = Declared;

  std::string_view key;
  V R::*member;
  WhenAbsent absent = WhenAbsent::null;
  const WireNames* names = nullptr;

  constexpr JsonField omitted_when_absent() const {
    JsonField out = *this;
    out.absent = WhenAbsent::omitted;
    return out;
  }
  // A text field that only ever holds one of `values`.
  constexpr JsonField one_of(const WireNames& values) const {
    JsonField out = *this;
    out.names = &values;
    return out;
  }
  template <typename T>
  constexpr JsonField<R, V, T> declared_as() const {
    return {key, member, absent, names};
  }
};

template <typename R, typename V>
constexpr JsonField<R, V> json_field(std::string_view key, V R::*member) {
  return {key, member};
}

template <typename R, typename Visit>
constexpr void for_each_json_field(Visit&& visit) {
  std::apply([&](const auto&... field) { (visit(field), ...); }, JsonShape<R>::fields);
}

template <typename E>
requires JsonWireEnum<E> std::string_view json_wire_name(E value) {
  return JsonEnum<E>::names.values[static_cast<std::size_t>(value)];
}

// The value an exact, case-sensitive wire name stands for; none for any other text.
template <typename E>
requires JsonWireEnum<E> std::optional<E> json_enum_from_wire_name(std::string_view text) {
  const auto& values = JsonEnum<E>::names.values;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

template <typename T>
struct IsVariant : std::false_type {};
template <typename... T>
struct IsVariant<std::variant<T...>> : std::true_type {};

template <typename T>
struct IsSharedConst : std::false_type {};
template <typename T>
struct IsSharedConst<std::shared_ptr<const T>> : std::true_type {};

template <JsonRecord R>
ordered_json write_json_record(const R& record);

// The double whose shortest form is the shortest form of a 32-bit float, so that 0.3F is written
// 0.3 and not as its exact widened value 0.30000001192092896.
inline double shortest_widened(float value) {
  if (!std::isfinite(value)) return static_cast<double>(value);
  char digits[32];
  const auto written = std::to_chars(digits, digits + sizeof digits - 1, value);
  *written.ptr = '\0';
  return std::strtod(digits, nullptr);
}

// A value as the window receives it.
template <typename V>
ordered_json to_json_value(const V& value) {
  if constexpr (JsonRecord<V>) {
    return write_json_record(value);
  } else if constexpr (JsonWireEnum<V>) {
    return ordered_json(json_wire_name(value));
  } else if constexpr (IsOptional<V>::value) {
    return value ? to_json_value(*value) : ordered_json(nullptr);
  } else if constexpr (IsVector<V>::value) {
    ordered_json out = ordered_json::array();
    for (const auto& item : value) out.push_back(to_json_value(item));
    return out;
  } else if constexpr (IsVariant<V>::value) {
    return std::visit([](const auto& held) { return to_json_value(held); }, value);
  } else if constexpr (IsSharedConst<V>::value) {
    return to_json_value(*value);
  } else if constexpr (std::is_same_v<V, std::filesystem::path>) {
    return ordered_json(value.string());
  } else if constexpr (std::is_same_v<V, float>) {
    return to_json_value(shortest_widened(value));
  } else if constexpr (std::is_floating_point_v<V>) {
    // Numbers that are not finite have no JSON form.
    return std::isfinite(value) ? ordered_json(value) : ordered_json(nullptr);
  } else {
    return ordered_json(value);
  }
}

template <JsonRecord R>
ordered_json write_json_record(const R& record) {
  ordered_json out = ordered_json::object();
  if constexpr (TaggedJsonRecord<R>) out["type"] = JsonShape<R>::type;
  for_each_json_field<R>([&](const auto& field) {
    const auto& value = record.*field.member;
    if constexpr (IsOptional<std::decay_t<decltype(value)>>::value) {
      if (field.absent == WhenAbsent::omitted && !value) return;
    }
    out[std::string(field.key)] = to_json_value(value);
  });
  return out;
}

// A list of records as a JSON array, in order.
template <typename R>
ordered_json write_json_list(const std::vector<R>& records) {
  return to_json_value(records);
}

}  // namespace vorlik
