/*
 * Turns free-form reply text into a Plan. parse_plan tries the last fenced JSON block first and
 * goes to numbered headings only when that block gives no plan at all. An explicit empty `steps`
 * array does count as a plan, so it stops the search. Both readers fill gaps rather than reject: a
 * step needs only a title or a prompt, and each stands in for the other. The shared patterns are
 * compiled on first use and kept for the life of the process.
 */
#include "agent/orchestrator/plan.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "core/json.hpp"
#include "core/json_read.hpp"
#include "core/text.hpp"

namespace vorlik::agent::orchestrator {

namespace {

// The patterns are fixed and known to compile.
Regex fixed_regex(std::string_view pattern, RegexOptions options) {
  return Regex::compile(pattern, options).value();
}

// A missing key, a value of another type and a blank string all come back empty, so callers need
// one test for the three.
std::string trimmed_string(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return {};
  return std::string(trim(found->get_ref<const std::string&>()));
}

// Takes a JSON number or a string that is wholly a number: " 7 " gives 7, while "x" and null give
// none.
std::optional<double> id_value(const json& object) {
  const auto found = object.find("id");
  if (found == object.end()) return std::nullopt;
  if (found->is_number()) return found->get<double>();
  if (!found->is_string()) return std::nullopt;
  std::string_view text = trim(found->get_ref<const std::string&>());
  // Numbers as models write them may carry a sign the C++ reader does not take.
  if (text.starts_with('+')) text.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text has to be consumed, so "7a" stops at the "a" and gives none. "inf" and "nan" do
  // parse, which is why read_step tests for a finite value before converting.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Truncated toward zero, saturating at the limits.
std::int64_t to_id(double value) {
  // As a double this constant rounds up to 2^63, one past the largest id. The comparisons must
  // therefore include equality, because casting a value out of range is undefined behaviour.
  constexpr double upper = 9223372036854775807.0;
  if (value >= upper) return std::numeric_limits<std::int64_t>::max();
  if (value <= -upper) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

std::vector<std::string> read_files(const json& object) {
  std::vector<std::string> files;
  const auto found = object.find("files");
  if (found == object.end() || !found->is_array()) return files;
  for (const json& entry : *found) {
    if (!entry.is_string()) {
      // Values of other types are kept as their JSON text, so 3 becomes "3"; empty strings are
      // dropped.
      files.push_back(entry.dump());
    } else if (!entry.get_ref<const std::string&>().empty()) {
      files.push_back(entry.get<std::string>());
    }
  }
  return files;
}

// `position` counts from 1 and supplies the default id and title. An element that is no object, or
// has neither title nor prompt, gives none.
std::optional<PlanStep> read_step(const json& element, std::size_t position) {
  if (!element.is_object()) return std::nullopt;
  std::string title = trimmed_string(element, "title");
  std::string prompt = trimmed_string(element, "prompt");
  if (title.empty() && prompt.empty()) return std::nullopt;
  PlanStep step;
  const std::optional<double> id = id_value(element);
  step.id = id && std::isfinite(*id) ? to_id(*id) : static_cast<std::int64_t>(position);
  // Copies the title, since the prompt below may move from it; keep this order.
  step.title = title.empty() ? fmt::format("Step {}", position) : title;
  step.files = read_files(element);
  step.verify = trimmed_string(element, "verify");
  step.prompt = prompt.empty() ? std::move(title) : std::move(prompt);
  return step;
}

// The plan of the last `plan-json` block; none when there is no usable one.
std::optional<Plan> block_plan(std::string_view text) {
  const auto captures = last_captures(plan_json_regex(), text);
  if (!captures || !(*captures)[1]) return std::nullopt;
  const auto body = parse_json(*(*captures)[1]);
  if (!body || !body->is_object()) return std::nullopt;
  const auto steps = body->find("steps");
  if (steps == body->end() || !steps->is_array()) return std::nullopt;
  Plan plan{.summary = trimmed_string(*body, "summary")};
  // An empty array says there is nothing to do and is returned as a plan. An array whose elements
  // are all unusable gives none below, which lets the headings be tried.
  if (steps->empty()) return plan;
  std::size_t position = 0;
  // The position advances for skipped elements too: in [{},5,{"title":"A"}] step A gets id 3.
  for (const json& element : *steps)
    if (auto step = read_step(element, ++position)) plan.steps.push_back(std::move(*step));
  if (plan.steps.empty()) return std::nullopt;
  return plan;
}

// Digits that overflow 64 bits give 0 instead of losing the heading.
std::int64_t heading_number(std::string_view digits) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
  return value;
}

std::optional<Plan> heading_plan(std::string_view text) {
  const auto matches = plan_heading_regex().find_all(text);
  if (!matches || matches->empty()) return std::nullopt;
  // Everything before the first heading becomes the summary, including a block that could not be
  // used.
  Plan plan{.summary = std::string(trim(text.substr(0, (*matches)[0].span().begin)))};
  for (std::size_t i = 0; i < matches->size(); ++i) {
    const RegexMatch& match = (*matches)[i];
    // A step's body runs to the next heading, or to the end of the text for the last one.
    const std::size_t body_end =
        i + 1 < matches->size() ? (*matches)[i + 1].span().begin : text.size();
    PlanStep step;
    step.title = std::string(trim(match.group(text, 3).value_or("")));
    step.id = heading_number(match.group(text, 2).value_or(""));
    const std::string_view body = trim(text.substr(match.span().end, body_end - match.span().end));
    step.prompt = body.empty() ? step.title : std::string(body);
    plan.steps.push_back(std::move(step));
  }
  return plan;
}

}  // namespace

const Regex& plan_json_regex() {
  // The lazy group ends at the first three backticks, even when they sit inside a JSON string.
  static const Regex regex = fixed_regex("```plan-json\\s*(.*?)```",
                                         {.case_insensitive = true, .dot_matches_new_line = true});
  return regex;
}

const Regex& plan_heading_regex() {
  // Group 2 is the number and group 3 the title. The separator class includes whitespace, so a
  // title may follow on the next line.
  static const Regex regex = fixed_regex("^(#{2,3})\\s*(?:Step\\s*)?(\\d+)[.):\\-\\s]+(.+)$",
                                         {.case_insensitive = true, .multi_line = true});
  return regex;
}

const Regex& done_line_regex() {
  static const Regex regex =
      fixed_regex("^DONE:\\s*(.+)$", {.case_insensitive = true, .multi_line = true});
  return regex;
}

// The returned views point into `text`, which must outlive them. A failed search is treated like
// no match.
std::optional<std::vector<std::optional<std::string_view>>> last_captures(const Regex& pattern,
                                                                          std::string_view text) {
  const auto matches = pattern.find_all(text);
  if (!matches || matches->empty()) return std::nullopt;
  const RegexMatch& last = matches->back();
  std::vector<std::optional<std::string_view>> groups;
  for (std::size_t i = 0; i < last.groups.size(); ++i) groups.push_back(last.group(text, i));
  return groups;
}

std::optional<Plan> parse_plan(std::string_view text) {
  if (auto plan = block_plan(text)) return plan;
  return heading_plan(text);
}

}  // namespace vorlik::agent::orchestrator
