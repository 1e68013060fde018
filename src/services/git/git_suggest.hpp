#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/expected.hpp"
#include "core/json_shape.hpp"
#include "services/git/git_work.hpp"

namespace vorlik::services {

struct PrSuggestion {
  std::string title;
  std::string body;

  friend bool operator==(const PrSuggestion&, const PrSuggestion&) = default;
};

// The on-device model as the suggestions use it; tests give their own sidecar and bound.
struct SuggestionModel {
  std::function<bool()> available;
  std::function<Result<std::string>(
      std::string_view instructions, std::string_view prompt, std::string_view guide,
      const std::optional<std::vector<std::string>>& choices, std::stop_token cancel)>
      generate;
  // Each model call's bound; the losing call is cancelled, which ends its sidecar.
  std::chrono::milliseconds bound{15000};
};

// The application's sidecar.
SuggestionModel on_device_model();

// A commit message for the uncommitted changes; Conventional Commits when the recent subjects
// mostly are.
Result<std::string> suggest_commit(const GitWorkplace& place, const SuggestionModel& model);

// A title and description for the current branch against the default branch.
Result<PrSuggestion> suggest_pr(const GitWorkplace& place, const SuggestionModel& model);

// The helpers, shared with the tests.
std::string cut_for_prompt(std::string_view text, std::size_t limit);
std::string first_reply_line(std::string_view text);
std::string cut_title(std::string_view text, std::size_t limit);
bool looks_conventional(std::string_view subject);

}  // namespace vorlik::services

namespace vorlik {

template <>
struct JsonShape<services::PrSuggestion> {
  using R = services::PrSuggestion;
  static constexpr std::string_view name = "PrSuggestion";
  static constexpr auto fields =
      std::tuple{json_field("title", &R::title), json_field("body", &R::body)};
};

}  // namespace vorlik
