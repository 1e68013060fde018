/*
 * Runs one plan's steps in sequence and builds the texts around them. For each step a prompt is
 * put together from the plan and the entries completed so far, the call is made, and its reply is
 * reduced to one entry that the next prompt will show. The caller owns `completed` and passes the
 * same list for the first plan and its repairs, so numbering and context carry on across plans.
 */
#include <fmt/format.h>

#include <utility>

#include "agent/orchestrator/plan_executor.hpp"
#include "agent/orchestrator/step_call.hpp"
#include "agent/orchestrator/step_prompts.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"

namespace vorlik::agent::orchestrator {

namespace {

// Limits only the quoted reply line; a DONE summary is kept at full length.
constexpr std::size_t kEntryFallbackChars = 180;

}  // namespace

std::string numbered_list(const std::vector<std::string>& entries) {
  std::string text;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) text += '\n';
    text += fmt::format("{}. {}", i + 1, entries[i]);
  }
  return text;
}

namespace {

// `position` is an index from 0. The title list shows it plus one, while the task heading uses the
// step's own id, so the two numbers may differ.
std::string plan_step_prompt(const Plan& plan, std::size_t position,
                             const std::vector<std::string>& completed,
                             const FlowRunContext& context, std::string_view role) {
  const PlanStep& current = plan.steps[position];
  std::string titles;
  for (std::size_t j = 0; j < plan.steps.size(); ++j) {
    if (j > 0) titles += '\n';
    titles +=
        fmt::format("{}. {}{}", j + 1, j == position ? "[current] " : "", plan.steps[j].title);
  }
  std::vector<std::string> parts = {
      fmt::format("# Big picture\n{}", plan.summary),
      fmt::format("# Overall plan (titles only)\n{}", titles),
      fmt::format("# Already completed\n{}",
                  completed.empty() ? std::string("None yet.") : numbered_list(completed)),
      fmt::format("# Your task — step {}: {}\n{}{}\n\nEnd your response with a final line "
                  "exactly like: DONE: one line of what changed.",
                  current.id, current.title, current.prompt,
                  current.verify.empty()
                      ? std::string()
                      : fmt::format("\n\nVerify this step with: {}", current.verify)),
  };
  // Blank extra context is left out entirely, so it adds no empty section; otherwise it sits just
  // before the repository context.
  if (const std::string_view extra = trim(context.extra_context); !extra.empty())
    parts.emplace_back(extra);
  parts.push_back(repository_context(context, role));
  return fmt::format("{}", fmt::join(parts, "\n\n"));
}

// The DONE line's summary, else the title with the reply's first non-blank line.
std::string completion_entry(const PlanStep& step, std::string_view output) {
  if (const auto captures = last_captures(done_line_regex(), output); captures && (*captures)[1]) {
    // A DONE line with nothing but blanks after it falls through to the first-line entry.
    if (const std::string_view done = trim(*(*captures)[1]); !done.empty())
      return std::string(done);
  }
  std::string_view rest = output;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    // On the last line `end` is npos, and substr then takes all that is left.
    const std::string_view line = trim(rest.substr(0, end));
    if (!line.empty())
      return fmt::format("{}: {}", step.title, prefix_within_scalars(line, kEntryFallbackChars));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  // Reached for an empty or all-blank reply, so every finished step still leaves an entry, such as
  // "Lexer: completed".
  return fmt::format("{}: completed", step.title);
}

}  // namespace

std::string completion_report(std::string_view text, const std::vector<std::string>& completed) {
  return fmt::format("# Completion check\n{}\n\n# Completed work\n{}", trim(text),
                     numbered_list(completed));
}

Result<void> run_plan_steps(const FlowStep& step, const FlowRunContext& context, const Plan& plan,
                            std::int64_t plan_number, std::vector<std::string>& completed,
                            const std::string& system_prompt) {
  const std::size_t count = plan.steps.size();
  for (std::size_t k = 0; k < count; ++k) {
    const PlanStep& plan_step = plan.steps[k];
    // Steps count from 1 within their plan: the first step of plan 2 in flow step "p" has the key
    // "p#2.1".
    const std::string key = fmt::format("{}#{}.{}", step.id, plan_number, k + 1);
    push_event(context.events,
               StepStarted{.step_id = key,
                           .name = fmt::format("Build {}/{} — {}", k + 1, count, plan_step.title),
                           .model = step.model,
                           .iteration = 1,
                           .effort = step.effort,
                           .provider = step.provider});
    // The prompt is built inside the loop because `completed` grows with each step.
    auto reply = call_step(step, key, plan_step_prompt(plan, k, completed, context, step.role),
                           system_prompt, context);
    // Stops at the first failure, since later steps may build on this one. Entries of the steps
    // already finished stay in `completed`.
    if (!reply) {
      report_failed(context, key, reply.error().message);
      return std::unexpected(std::move(reply.error()));
    }
    // Only successful steps get an entry, and it must be added before the next round builds its
    // prompt.
    completed.push_back(completion_entry(plan_step, reply->output));
    report_output(context, key, reply->output);
    report_done(context, key, reply->usage);
  }
  return {};
}

}  // namespace vorlik::agent::orchestrator
