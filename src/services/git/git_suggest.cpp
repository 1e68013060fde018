#include "services/git/git_suggest.hpp"

#include <fmt/format.h>

#include <future>
#include <memory>

#include "core/text.hpp"
#include "core/threads.hpp"
#include "core/utf8.hpp"
#include "services/afm.hpp"
#include "services/git/git_command.hpp"
#include "services/git/project_repo.hpp"

namespace vorlik::services {
namespace {

constexpr std::string_view kUnavailable = "Apple Intelligence is not available on this system";

constexpr std::string_view kSummaryInstructions =
    "You write git commit messages for the change shown.";
constexpr std::string_view kSummaryGuide =
    "A 4-9 word summary of the change in imperative mood (start with a verb like 'add' or "
    "'fix'). No type prefix, no quotes, no trailing period.";
constexpr std::string_view kTypeInstructions =
    "You classify code changes for Conventional Commits.";
constexpr std::string_view kTypeGuide =
    "The Conventional Commits type that best matches the change";
constexpr std::string_view kTitleInstructions =
    "You write pull request titles. Return only a single concise PR title for the branch changes "
    "shown: under 70 characters, no quotes. Match the style of the branch's commit subjects.";
constexpr std::string_view kTitleGuide =
    "A single concise pull request title under 70 characters matching the commit style. No "
    "quotes, no markdown.";
constexpr std::string_view kDescriptionInstructions =
    "You write pull request descriptions. Summarize the branch changes shown for a reviewer: one "
    "short paragraph on what and why, then a markdown bullet list of the main changes. Be "
    "factual \u2014 describe only what the diff shows.";
constexpr std::string_view kDescriptionGuide =
    "A short markdown pull request description: one summary paragraph followed by a bulleted "
    "list of the main changes.";

const std::vector<std::string> kCommitTypes{"feat", "fix", "chore", "docs",  "refactor",
                                            "test", "ci",  "perf",  "build", "style"};

// 504 when the bound passed first; the call is then cancelled.
Result<std::string> generate_within(const SuggestionModel& model, std::string_view instructions,
                                    const std::string& prompt, std::string_view guide,
                                    const std::optional<std::vector<std::string>>& choices) {
  auto answer = std::make_shared<std::promise<Result<std::string>>>();
  auto future = answer->get_future();
  std::stop_source cancel;
  auto call = start_thread("git-suggest", [=, generate = model.generate] {
    answer->set_value(generate(instructions, prompt, guide, choices, cancel.get_token()));
  });
  if (!call) return std::unexpected(std::move(call).error());
  if (future.wait_for(model.bound) == std::future_status::timeout) {
    cancel.request_stop();
    return fail(504, "afm timeout");
  }
  return future.get();
}

// Failures in the commit suggestion's words.
Result<std::string> commit_generation(const SuggestionModel& model, std::string_view instructions,
                                      const std::string& prompt, std::string_view guide,
                                      const std::optional<std::vector<std::string>>& choices) {
  auto reply = generate_within(model, instructions, prompt, guide, choices);
  if (!reply) return fail(500, "Suggestion failed: " + reply.error().message);
  return std::move(*reply);
}

Result<std::string> run_suggestion(const SuggestionModel& model, std::string_view instructions,
                                   const std::string& prompt, std::string_view guide) {
  auto reply = generate_within(model, instructions, prompt, guide, std::nullopt);
  if (!reply && reply.error().status == 504) return fail(500, "Suggestion timed out");
  if (!reply) return fail(500, "Suggestion failed: " + reply.error().message);
  const std::string_view text = trim(*reply);
  if (text.empty()) return fail(500, "Suggestion failed: empty reply");
  return std::string(text);
}

std::optional<std::string> read(const GitWorkplace& place, std::vector<std::string> arguments) {
  return read_git_output(place.environment, place.repository, arguments);
}

void add_section(std::vector<std::string>& sections, std::string_view header,
                 const std::optional<std::string>& text, std::optional<std::size_t> limit = {}) {
  if (!text) return;
  sections.push_back(fmt::format("{}\n{}", header, limit ? cut_for_prompt(*text, *limit) : *text));
}

std::string join_sections(const std::vector<std::string>& sections) {
  std::string prompt;
  for (const auto& section : sections) {
    if (!prompt.empty()) prompt += "\n\n";
    prompt += section;
  }
  return prompt;
}

bool wants_type(const std::optional<std::string>& subjects) {
  if (!subjects) return false;
  std::size_t total = 0;
  std::size_t passing = 0;
  std::string_view rest = *subjects;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = trim(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (line.empty()) continue;
    ++total;
    if (looks_conventional(line)) ++passing;
  }
  return total > 0 && passing * 2 >= total;
}

std::string lower_first(std::string_view text) {
  const std::string_view first = prefix_within_scalars(text, 1);
  return to_lower(first) + std::string(text.substr(first.size()));
}

}  // namespace

SuggestionModel on_device_model() {
  return SuggestionModel{
      .available = [] { return probe_afm_availability(); },
      .generate =
          [](std::string_view instructions, std::string_view prompt, std::string_view guide,
             const auto& choices, std::stop_token cancel) {
            return run_afm_generate(instructions, prompt, guide, choices, cancel);
          }};
}

std::string cut_for_prompt(std::string_view text, std::size_t limit) {
  if (count_scalars(text) <= limit) return std::string(text);
  return std::string(prefix_within_scalars(text, limit)) + "\n\u2026[truncated]";
}

std::string first_reply_line(std::string_view text) {
  constexpr std::string_view kQuotes = "\"'`";
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim(line);
    if (line.empty()) continue;
    while (!line.empty() && kQuotes.contains(line.front())) line.remove_prefix(1);
    while (!line.empty() && kQuotes.contains(line.back())) line.remove_suffix(1);
    return std::string(line);
  }
  return "";
}

std::string cut_title(std::string_view text, std::size_t limit) {
  constexpr std::string_view kTrailing = "!,.:;";
  text = trim(text);
  while (!text.empty() && kTrailing.contains(text.back())) text.remove_suffix(1);
  if (count_scalars(text) <= limit) return std::string(text);
  std::string_view prefix = prefix_within_scalars(text, limit);
  const std::size_t space = prefix.rfind(' ');
  if (space != std::string_view::npos && space > 0) prefix = trim_end(prefix.substr(0, space));
  return std::string(prefix);
}

bool looks_conventional(std::string_view subject) {
  const std::size_t colon = subject.find(':');
  if (colon == std::string_view::npos || colon + 1 >= subject.size() || subject[colon + 1] != ' ') {
    return false;
  }
  std::string_view type = subject.substr(0, colon);
  type = type.substr(0, type.find('('));
  if (type.empty()) return false;
  while (type.ends_with('!')) type.remove_suffix(1);
  for (const char c : type) {
    if (c < 'a' || c > 'z') return false;
  }
  return true;
}

Result<std::string> suggest_commit(const GitWorkplace& place, const SuggestionModel& model) {
  if (!model.available()) return std::unexpected(bad_request(kUnavailable));
  const auto status = read(place, {"status", "--porcelain"});
  if (!status) return std::unexpected(bad_request("No local changes to describe"));
  const bool typed = wants_type(read(place, {"log", "-n", "8", "--format=%s"}));
  std::vector<std::string> sections;
  add_section(sections, "Changed files (git status):", status);
  // The repository's own diff drivers are not run on the app's behalf.
  add_section(sections, "Diff stat:",
              read(place, {"diff", "--no-ext-diff", "--no-textconv", "HEAD", "--stat"}), 800);
  add_section(sections, "Diff:", read(place, {"diff", "--no-ext-diff", "--no-textconv", "HEAD"}),
              4000);
  const std::string prompt = join_sections(sections);

  const std::string reply =
      TRY(commit_generation(model, kSummaryInstructions, prompt, kSummaryGuide, std::nullopt));
  const std::string summary = cut_title(first_reply_line(reply), 65);
  if (summary.empty()) return fail(500, "Suggestion failed: empty description");
  if (!typed) return summary;
  const std::string type =
      TRY(commit_generation(model, kTypeInstructions, prompt, kTypeGuide, kCommitTypes));
  return type + ": " + lower_first(summary);
}

Result<PrSuggestion> suggest_pr(const GitWorkplace& place, const SuggestionModel& model) {
  const GitState state = take_snapshot(place, false).state;
  if (!on_branch(state)) return std::unexpected(bad_request("Checkout a branch first"));
  const std::string& branch = *state.branch;
  if (!state.default_branch || state.default_branch == branch) {
    return std::unexpected(bad_request("Create a feature branch before describing a PR"));
  }
  if (!model.available()) return std::unexpected(bad_request(kUnavailable));
  const std::string& base = *state.default_branch;
  const std::string range = base + "..." + branch;
  std::vector<std::string> sections{fmt::format("Branch: {} (target: {})", branch, base)};
  add_section(sections, "Commits on this branch:",
              read(place, {"log", range, "--format=- %s", "--no-merges"}));
  add_section(sections, "Diff stat:",
              read(place, {"diff", "--no-ext-diff", "--no-textconv", range, "--stat"}), 800);
  add_section(sections, "Diff:", read(place, {"diff", "--no-ext-diff", "--no-textconv", range}),
              4000);
  if (sections.size() == 1) {
    return std::unexpected(bad_request("No commits or changes on this branch to describe"));
  }
  const std::string prompt = join_sections(sections);
  const std::string title = TRY(run_suggestion(model, kTitleInstructions, prompt, kTitleGuide));
  std::string body =
      TRY(run_suggestion(model, kDescriptionInstructions, prompt, kDescriptionGuide));
  return PrSuggestion{cut_title(first_reply_line(title), 70), std::move(body)};
}

}  // namespace vorlik::services
