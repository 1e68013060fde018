/*
 * Trims a proposed branch name, then refuses it when it is blank or has a refused shape; what is
 * returned is the trimmed text.
 */
#include "services/git/branch_name.hpp"

#include "core/regex.hpp"
#include "core/text.hpp"

namespace vorlik::services {
namespace {

const Regex& refused_characters() {
  static const Regex regex = Regex::compile(R"([\s~^:?*\[\\\]\x00-\x1f\x7f])").value();
  return regex;
}

bool is_refused_shape(std::string_view name) {
  if (name.starts_with('-') || name.starts_with('/')) return true;
  if (name.ends_with('.') || name.ends_with('/')) return true;
  if (name.contains("..") || name.contains("@{") || name.ends_with(".lock")) return true;
  const auto refused = refused_characters().is_match(name);
  // A search that fails to run counts as a refusal, so a name passes only after a completed search
  // found nothing.
  return !refused || *refused;
}

}  // namespace

Result<std::string> validate_branch_name(std::string_view name) {
  const std::string_view trimmed = trim(name);
  if (trimmed.empty()) return fail(400, "Branch name is required");
  if (is_refused_shape(trimmed)) return fail(400, "Invalid branch name");
  return std::string(trimmed);
}

}  // namespace vorlik::services
