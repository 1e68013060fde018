/*
 * Builds a short list of suggestions from venture rows the caller has already loaded; it reads and
 * writes no database itself. The phase step is always there and comes first, then the test, mine
 * and build steps, each offered only when its own rows call for it. The list is cut at three, so
 * this order is also the priority. The helpers take the first fitting row instead of sorting,
 * which makes the order of the input lists part of the contract.
 */
#include "agent/venture/next_steps.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "agent/venture/phase_checklist.hpp"
#include "core/text.hpp"

namespace vorlik::agent::orchestrator {
namespace {

// Indexed by phase, 0 to 8; the last entry also answers for phases outside that range.
constexpr std::array<std::string_view, 9> kPhaseQuestions = {
    "What are we working with?", "What's the idea?",        "Who has this problem?",
    "What's already out there?", "How will we test it?",    "What did we learn?",
    "How would this win?",       "What do we build first?", "Build it \u2014 or not?"};

// Ranks above this read as high risk.
constexpr std::int64_t kHighRiskAbove = 6;

NextStep phase_step(const db::VentureState& state, const PhaseChecklist& checklist) {
  const std::string question(phase_question(state.current_phase));
  if (checklist.complete) {
    return {.label = "Take the checkpoint for \u201C" + question + "\u201D",
            .detail = "The pieces are in place \u2014 review the scorecard and record your call.",
            .prefill = "Give me an honest checkpoint on '" + question +
                       "'. What do we know, what's still shaky, and what would you do? The final "
                       "call is mine.",
            .kind = "checkpoint"};
  }
  // Stands when the checklist is incomplete yet names nothing missing, as in phase 5 with an
  // experiment running and none completed.
  std::string detail = "Run at least one experiment to completion so we have real learnings.";
  // Two missing pieces, "a problem write-up" and "an ICP", read "Still needed: a problem write-up,
  // an ICP."
  if (!checklist.missing.empty()) {
    detail = "Still needed: ";
    for (std::size_t i = 0; i < checklist.missing.size(); ++i) {
      if (i > 0) detail += ", ";
      detail += checklist.missing[i];
    }
    detail += ".";
  }
  return {.label = "Work on: " + question,
          .detail = std::move(detail),
          .prefill =
              "Let's work on: " + question + ". What's the most useful thing to do here right now?",
          .kind = "work"};
}

// Takes the first untested row above the limit, not the highest rank: given ranks 7 and then 8,
// the 7 is chosen. A rank of 6 is not enough.
std::optional<NextStep> test_step(const std::vector<db::Assumption>& assumptions) {
  const auto riskiest = std::ranges::find_if(assumptions, [](const db::Assumption& assumption) {
    return assumption.status == "untested" && assumption.risk_rank > kHighRiskAbove;
  });
  if (riskiest == assumptions.end()) return std::nullopt;
  return NextStep{.label = "Design a cheap test for: " + riskiest->statement,
                  .detail = "Risk " + std::to_string(riskiest->risk_rank) +
                            "/10 and still untested \u2014 a quick test de-risks the venture.",
                  .prefill = "Design a cheap, fast test for this assumption: \"" +
                             riskiest->statement +
                             "\". Give me a clear pass/fail threshold before we spend real effort.",
                  .kind = "test"};
}

// A document is covered once evidence taken from the founder's documents names its title.
bool covered(const db::VentureDocument& document, const std::vector<db::Evidence>& evidence) {
  const std::string title = to_lower(document.title);
  return std::ranges::any_of(evidence, [&](const db::Evidence& row) {
    // Both sides are lowered, so "Pricing Survey" is covered by the source "Pricing survey.pdf".
    // Without any evidence no document is covered, not even one with an empty title.
    return row.source_type == "local_document" && to_lower(row.source).contains(title);
  });
}

std::optional<NextStep> mine_step(const std::vector<db::VentureDocument>& documents,
                                  const std::vector<db::Evidence>& evidence) {
  const auto uncovered = std::ranges::find_if(
      documents, [&](const db::VentureDocument& document) { return !covered(document, evidence); });
  if (uncovered == documents.end()) return std::nullopt;
  return NextStep{.label = "Mine " + uncovered->title + " for learnings",
                  .detail = "Imported but not yet turned into evidence.",
                  .prefill = "Mine the document \"" + uncovered->title +
                             "\" for learnings \u2014 pull out concrete claims, evidence, and any "
                             "assumptions it supports or challenges.",
                  .kind = "mine"};
}

std::optional<NextStep> build_step(const std::vector<db::PhaseGate>& gates) {
  // The emptiness test must come first, since front() on an empty vector is undefined. An older
  // "build" does not count once a newer gate says something else.
  if (gates.empty() || gates.front().verdict != "build") return std::nullopt;
  return NextStep{.label = "Start the build handoff",
                  .detail = "Your last checkpoint said build.",
                  .prefill =
                      "Start the build handoff: package the PRD, MVP scope, and UX flow "
                      "for a coding agent and outline the first build steps.",
                  .kind = "build"};
}

}  // namespace

std::string_view phase_question(std::int64_t phase) {
  // The phase is signed, so negatives are caught before the cast would turn them into huge
  // indexes; -1 and 9 both give the last question.
  if (phase < 0 || phase >= static_cast<std::int64_t>(kPhaseQuestions.size()))
    return kPhaseQuestions.back();
  return kPhaseQuestions[static_cast<std::size_t>(phase)];
}

std::vector<NextStep> build_next_steps(const db::VentureState& state,
                                       const std::vector<db::Assumption>& assumptions,
                                       const std::vector<db::Experiment>& experiments,
                                       const std::vector<db::VentureDocument>& documents,
                                       const std::vector<db::Evidence>& evidence,
                                       const std::vector<db::PhaseGate>& gates) {
  const auto completed = std::ranges::count_if(experiments, [](const db::Experiment& experiment) {
    return experiment.status == "completed";
  });
  // Counts untested assumptions of every rank, unlike test_step, which skips those at 6 or below.
  const auto untested = std::ranges::count_if(assumptions, [](const db::Assumption& assumption) {
    return assumption.status == "untested";
  });
  std::vector<NextStep> steps{phase_step(state, phase_exit_checklist(state, completed, untested))};
  constexpr std::size_t kMostSteps = 3;
  // All three candidates are worked out before the loop starts. Elements of an initializer list
  // are const, so step is a copy that can be moved from. When test and mine both apply, the list
  // is full and build is dropped.
  for (auto step : {test_step(assumptions), mine_step(documents, evidence), build_step(gates)}) {
    if (step && steps.size() < kMostSteps) steps.push_back(std::move(*step));
  }
  return steps;
}

}  // namespace vorlik::agent::orchestrator
