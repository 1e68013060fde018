#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_input.hpp"
#include "core/json_shape.hpp"

namespace vorlik {

class TsDeclarations;

// Specialised beside a type whose front-end type is written by hand (a record whose members come
// from a table, a stream): `static std::string declare(TsDeclarations&)`.
template <typename V>
struct JsonTs;

// The front end's TypeScript declarations of the records reached from the types asked for: each
// record an interface, each set of wire names a union of string literals, each declared once.
class TsDeclarations {
 public:
  // The TypeScript type of a C++ value as the window receives it; declares what it names.
  template <typename V>
  std::string type() {
    if constexpr (requires(TsDeclarations & declarations) { JsonTs<V>::declare(declarations); }) {
      return JsonTs<V>::declare(*this);
    } else if constexpr (JsonRecord<V>) {
      return declare_record<V>();
    } else if constexpr (JsonInputRecord<V>) {
      return declare_input_record<V>();
    } else if constexpr (JsonWireEnum<V>) {
      return declare_union(JsonEnum<V>::names);
    } else if constexpr (IsOptional<V>::value) {
      return type<typename V::value_type>() + " | null";
    } else if constexpr (IsVector<V>::value) {
      return list_of(type<typename V::value_type>());
    } else if constexpr (IsWireKeyedMap<V>::value) {
      return keyed_by(type<typename V::key_type>(), type<typename V::mapped_type>());
    } else if constexpr (IsVariant<V>::value) {
      return alternatives(static_cast<V*>(nullptr));
    } else if constexpr (IsSharedConst<V>::value) {
      return type<std::remove_const_t<typename V::element_type>>();
    } else if constexpr (std::is_same_v<V, std::nullptr_t>) {
      return "null";
    } else if constexpr (std::is_same_v<V, bool>) {
      return "boolean";
    } else if constexpr (std::is_arithmetic_v<V>) {
      return "number";
    } else if constexpr (std::is_convertible_v<V, std::string_view> ||
                         std::is_same_v<V, std::filesystem::path>) {
      return "string";
    } else {
      static_assert(sizeof(V) == 0, "declare the window's type of this field with declared_as");
    }
  }

  // The members of a record the window sends, one "key: type" or "key?: type" each.
  template <JsonInputRecord R>
  std::vector<std::string> input_members() {
    std::vector<std::string> members;
    for_each_input_field<R>([&](const auto& field) { members.push_back(input_member(field)); });
    return members;
  }

  // An interface of the given members, declared once under `name`; gives the name.
  std::string declare_interface(const std::string& name, const std::vector<std::string>& members);

  // Every declaration, in the order first reached.
  std::string text() const;

 private:
  template <typename... T>
  std::string alternatives(std::variant<T...>* variant) {
    std::vector<std::string> members;
    (members.push_back(type<T>()), ...);
    if constexpr (requires { JsonAlias<std::remove_pointer_t<decltype(variant)>>::name; }) {
      const std::string name(JsonAlias<std::remove_pointer_t<decltype(variant)>>::name);
      if (claim(name)) declarations_[reserve()] = union_declaration(name, members);
      return name;
    }
    std::string out;
    for (const auto& member : members) out += (out.empty() ? "" : " | ") + member;
    return out;
  }

  template <typename R>
  std::string declare_record() {
    const std::string name(JsonShape<R>::name);
    if (!claim(name)) return name;
    const std::size_t slot = reserve();
    std::string body = "export interface " + name + " {\n";
    if constexpr (TaggedJsonRecord<R>) {
      body += "  type: \"" + std::string(JsonShape<R>::type) + "\";\n";
    }
    for_each_json_field<R>([&](const auto& field) { body += member_line(field); });
    declarations_[slot] = body + "}\n";
    return name;
  }

  template <typename R>
  std::string declare_input_record() {
    const std::string name(JsonInput<R>::name);
    if (!claim(name)) return name;
    const std::size_t slot = reserve();
    declarations_[slot] = interface_declaration(name, input_members<R>());
    return name;
  }

  // What the window sends: a record declared both ways is typed by its input shape here.
  template <typename V>
  std::string input_type() {
    if constexpr (JsonInputRecord<V>) {
      return declare_input_record<V>();
    } else if constexpr (IsVector<V>::value) {
      return list_of(input_type<typename V::value_type>());
    } else if constexpr (IsWireKeyedMap<V>::value) {
      return keyed_by(type<typename V::key_type>(), input_type<typename V::mapped_type>());
    } else {
      return type<V>();
    }
  }

  template <typename Field>
  std::string input_member(const Field& field) {
    const std::string value = input_type<typename Field::Value>();
    switch (field.presence) {
      case Presence::required:
        return std::string(field.key) + ": " + value;
      case Presence::defaulted:
        return std::string(field.key) + "?: " + value;
      case Presence::optional:
      case Presence::clearable:
        break;
    }
    return std::string(field.key) + "?: " + value + " | null";
  }

  template <typename Field>
  std::string member_line(const Field& field) {
    using Declared = typename Field::DeclaredType;
    std::string type_text;
    bool optional = false;
    if constexpr (IsOptional<Declared>::value) {
      using Inner = typename Declared::value_type;
      type_text = field.names != nullptr ? declare_union(*field.names) : type<Inner>();
      // A field left out when absent may still hold null: written so by a quarantined run, or
      // for a number that is not finite.
      optional = field.absent == WhenAbsent::omitted;
      type_text += " | null";
    } else {
      type_text = field.names != nullptr ? declare_union(*field.names) : type<Declared>();
    }
    return "  " + std::string(field.key) + (optional ? "?: " : ": ") + type_text + ";\n";
  }

  static std::string list_of(const std::string& item);
  // An object whose keys are some of a union's names.
  static std::string keyed_by(const std::string& key, const std::string& value);
  static std::string interface_declaration(const std::string& name,
                                           const std::vector<std::string>& members);
  static std::string union_declaration(const std::string& name,
                                       const std::vector<std::string>& members);
  std::string declare_union(const WireNames& names);
  bool claim(const std::string& name);
  std::size_t reserve();

  std::set<std::string> declared_;
  std::vector<std::string> declarations_;
};

}  // namespace vorlik
