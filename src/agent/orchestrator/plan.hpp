#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/regex.hpp"

// Plans handed from a planning step to the plan executor, read leniently from reply text.
namespace vorlik::agent::orchestrator {

struct PlanStep {
  std::int64_t id = 0;
  std::string title;
  std::string prompt;
  std::vector<std::string> files;
  std::string verify;

  friend bool operator==(const PlanStep&, const PlanStep&) = default;
};

struct Plan {
  std::string summary;
  std::vector<PlanStep> steps;

  friend bool operator==(const Plan&, const Plan&) = default;
};

const Regex& plan_json_regex();
const Regex& plan_heading_regex();
const Regex& done_line_regex();

// The capture groups of the last of the pattern's matches in `text` (group 0 first); none when
// nothing matches.
std::optional<std::vector<std::optional<std::string_view>>> last_captures(const Regex& pattern,
                                                                          std::string_view text);

// The plan of the last usable `plan-json` block, else of the numbered step headings; none when
// the text holds neither.
std::optional<Plan> parse_plan(std::string_view text);

}  // namespace vorlik::agent::orchestrator
