#pragma once

#include <charconv>
#include <cmath>
#include <concepts>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/json.hpp"
#include "core/json_shape.hpp"

// Writes declared records straight into text, byte for byte as `to_json_text(to_json_value(v))`
// writes them, without building a document first: the form for everything the window or the
// database receives in bulk.
namespace vorlik {

// A finite number as the compact dump writes it; one that is not finite as null.
void append_json_number(std::string& out, double value);

template <typename V>
void append_json_value(std::string& out, const V& value);

// As `append_json_record`, but a field whose key `written` takes (by appending its value and
// answering true) is written by it: for fields whose written form the caller keeps at hand.
template <JsonRecord R, typename Written>
void append_json_record_with(std::string& out, const R& record, Written&& written) {
  out += '{';
  bool first = true;
  const auto key = [&](std::string_view name) {
    if (!first) out += ',';
    first = false;
    append_json_string(out, name);
    out += ':';
  };
  if constexpr (TaggedJsonRecord<R>) {
    key("type");
    append_json_string(out, JsonShape<R>::type);
  }
  for_each_json_field<R>([&](const auto& field) {
    const auto& value = record.*field.member;
    if constexpr (IsOptional<std::decay_t<decltype(value)>>::value) {
      if (field.absent == WhenAbsent::omitted && !value) return;
    }
    key(field.key);
    if (!written(field.key, out)) append_json_value(out, value);
  });
  out += '}';
}

template <JsonRecord R>
void append_json_record(std::string& out, const R& record) {
  append_json_record_with(out, record, [](std::string_view, std::string&) { return false; });
}

template <typename V>
void append_json_value(std::string& out, const V& value) {
  if constexpr (JsonRecord<V>) {
    append_json_record(out, value);
  } else if constexpr (JsonWireEnum<V>) {
    append_json_string(out, json_wire_name(value));
  } else if constexpr (IsOptional<V>::value) {
    if (value) {
      append_json_value(out, *value);
    } else {
      out += "null";
    }
  } else if constexpr (IsVector<V>::value) {
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i > 0) out += ',';
      append_json_value(out, value[i]);
    }
    out += ']';
  } else if constexpr (IsVariant<V>::value) {
    std::visit([&](const auto& held) { append_json_value(out, held); }, value);
  } else if constexpr (IsSharedConst<V>::value) {
    append_json_value(out, *value);
  } else if constexpr (std::is_same_v<V, std::filesystem::path>) {
    append_json_string(out, value.string());
  } else if constexpr (std::is_convertible_v<const V&, std::string_view>) {
    append_json_string(out, std::string_view(value));
  } else if constexpr (std::is_same_v<V, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::integral<V>) {
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, written.ptr);
  } else if constexpr (std::is_same_v<V, float>) {
    append_json_number(out, shortest_widened(value));
  } else if constexpr (std::is_floating_point_v<V>) {
    append_json_number(out, static_cast<double>(value));
  } else {
    out += to_json_text(ordered_json(value));
  }
}

template <typename V>
std::string write_json_text(const V& value) {
  std::string out;
  append_json_value(out, value);
  return out;
}

}  // namespace vorlik
