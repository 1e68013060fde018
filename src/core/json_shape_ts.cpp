/*
 * Builds the TypeScript text that the header's templates assemble type by type. A declaration
 * starts by claiming its name, which succeeds once; the winner reserves a slot in declarations_
 * and stores the finished text there. text() joins the slots in the order they were reserved.
 */
#include "core/json_shape_ts.hpp"

namespace vorlik {

std::string TsDeclarations::text() const {
  std::string out;
  for (const auto& declaration : declarations_) {
    if (!out.empty()) out += "\n";
    out += declaration;
  }
  return out;
}

std::string TsDeclarations::list_of(const std::string& item) {
  // A space marks a type that may need brackets, as [] binds tighter than |: "string | null"
  // becomes "(string | null)[]".
  const bool compound = item.find(' ') != std::string::npos;
  return compound ? "(" + item + ")[]" : item + "[]";
}

std::string TsDeclarations::keyed_by(const std::string& key, const std::string& value) {
  // Without Partial, a Record over a union would require every one of its names as a key.
  return "Partial<Record<" + key + ", " + value + ">>";
}

std::string TsDeclarations::declare_union(const WireNames& names) {
  const std::string name(names.name);
  if (!claim(name)) return name;
  std::vector<std::string> members;
  for (const auto value : names.values) members.push_back("\"" + std::string(value) + "\"");
  declarations_[reserve()] = union_declaration(name, members);
  return name;
}

std::string TsDeclarations::union_declaration(const std::string& name,
                                              const std::vector<std::string>& members) {
  std::string one_line = "export type " + name + " =";
  std::string one_per_line = one_line;
  for (std::size_t i = 0; i < members.size(); ++i) {
    one_line += (i == 0 ? " " : " | ") + members[i];
    one_per_line += "\n  | " + members[i];
  }
  // The front end's formatter keeps lines within 100 columns.
  return (one_line.size() < 100 ? one_line : one_per_line) + ";\n";
}

std::string TsDeclarations::declare_interface(const std::string& name,
                                              const std::vector<std::string>& members) {
  if (claim(name)) declarations_[reserve()] = interface_declaration(name, members);
  return name;
}

std::string TsDeclarations::interface_declaration(const std::string& name,
                                                  const std::vector<std::string>& members) {
  std::string body = "export interface " + name + " {\n";
  for (const auto& member : members) body += "  " + member + ";\n";
  return body + "}\n";
}

bool TsDeclarations::claim(const std::string& name) {
  // True on the first insertion only; claiming before visiting fields ends the recursion of
  // self-referencing records.
  return declared_.insert(name).second;
}

std::size_t TsDeclarations::reserve() {
  // Callers keep an index because nested declarations may reallocate the vector.
  declarations_.emplace_back();
  return declarations_.size() - 1;
}

}  // namespace vorlik
