/*
 * Builds the text that gives a founder agent the venture's stored state and the criterion for its
 * current gate. append_founder_context is the outer step: it adds the context pack, then the gate
 * hint, then a line on specialists if there are some. The pack is put together from database rows
 * and artifact files, section by section, with empty sections left out. Most database errors are
 * returned to the caller, while failed progress counts are logged and taken as zero.
 */
#include "agent/venture/founder_context.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>

#include "agent/venture/phase_checklist.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "db/repos/artifacts.hpp"
#include "db/repos/assumptions.hpp"
#include "db/repos/evidence.hpp"
#include "db/repos/experiments.hpp"
#include "db/repos/venture_documents.hpp"
#include "services/artifacts_prompt.hpp"
#include "services/artifacts_store.hpp"

namespace vorlik::agent::orchestrator {
namespace {

// The most evidence rows the pack lists; the cut comes after sorting, so it takes the least
// confident rows first.
constexpr std::size_t kEvidenceLines = 24;

// Pairs a pointer to a member of VentureState with its heading, so one loop can visit the slots in
// the order of the table.
struct SlotLabel {
  std::optional<std::string> db::VentureState::*slot;
  std::string_view label;
};

// The slots the pack shows; the later build documents are left to the agents' own reading.
constexpr std::array<SlotLabel, 8> kShownSlots = {{
    {&db::VentureState::idea_brief, "Idea brief"},
    {&db::VentureState::problem_frame, "Problem frame"},
    {&db::VentureState::icp, "ICP"},
    {&db::VentureState::market_memo, "Market memo"},
    {&db::VentureState::competitor_map, "Competitor map"},
    {&db::VentureState::validation_roadmap, "Validation roadmap"},
    {&db::VentureState::strategy_memo, "Strategy memo"},
    {&db::VentureState::mvp_scope, "MVP scope"},
}};

// Indexed by journey phase, 0 to 8. Adding or removing an entry also means changing the bound in
// gate_hint.
constexpr std::array<std::string_view, 9> kGateCriteria = {
    "Enough founder and project context exists to avoid repeating old work.",
    "Advance only if customer, problem, and proposed solution are at least partially clear; "
    "otherwise loop in idea intake until ambiguity is explicit.",
    "Advance only if the problem is narrow enough to test and the ICP is specific enough to "
    "produce a lead list.",
    "Advance only with evidence of meaningful pain and a clear view of existing alternatives; "
    "without pain evidence, do not proceed to build planning.",
    "Advance only when tests target the riskiest assumptions and every test has an explicit "
    "decision rule.",
    "Advance only when results justify a sharper strategy or next test; weak or contradictory "
    "results loop to ICP, problem framing, or positioning.",
    "Advance only if wedge, buyer, channel, pricing hypothesis, and risk profile coherently "
    "inform MVP scope.",
    "Advance only if MVP scope is small, feasible, and directly tied to the next critical "
    "assumption.",
    "Choose Build only when evidence supports the scoped MVP; otherwise Validate more, Pivot, or "
    "Kill.",
};

constexpr std::string_view kReady =
    "The phase exit artifacts are present. Suggest a gate review at the end of this reply, but do "
    "not force it.";
constexpr std::string_view kNotReady =
    "The phase exit artifacts are not complete at turn start. If this turn successfully creates "
    "the final missing exit artifact and the criterion is met, suggest a gate review at the end; "
    "otherwise do not claim readiness and identify the missing work.";
// The keys and the six recommendation words have to agree with what read_gate_scorecard accepts,
// or the agent's block is discarded. The leading space separates this text from the readiness
// sentence it is joined to.
constexpr std::string_view kScorecardHowTo =
    " When the founder asks for a gate review or checkpoint, write your plain-language brief, then "
    "end the reply with a fenced ```gate-scorecard``` block containing JSON: {\"recommendation\": "
    "one of advance|loop_back|pivot|kill|build|validate, \"target_phase\": number (only for "
    "loop_back), \"summary\": one plain sentence, \"evidence_for\": [short strings], "
    "\"evidence_against\": [short strings], \"open_risks\": [short strings]}. The recommendation "
    "is advice only — never choose the human's verdict; ask the founder to record the decision in "
    "the Journey tab. The block is parsed and hidden from the founder, so keep your readable brief "
    "above it.";

// Follows each filled slot to its artifact row and then to the file. An empty slot or an id
// without a row is passed over silently, while a file whose text cannot be had still gets its
// heading, with a note naming the expected path. Database and path errors end the whole section.
Result<std::string> canonical_artifacts_section(db::Db& db, const std::filesystem::path& root,
                                                const db::VentureState& state) {
  std::string section;
  for (const SlotLabel& shown : kShownSlots) {
    const auto& artifact_id = state.*shown.slot;
    if (!artifact_id) continue;
    auto artifact = TRY(db::get_artifact_row(db, *artifact_id));
    if (!artifact) continue;
    const auto path =
        TRY(services::artifact_path(root, artifact->project_id, artifact->kind, artifact->slug));
    const std::string relative =
        TRY(services::artifact_relative_path(artifact->kind, artifact->slug));
    const std::string shown_path = path_to_text(path);
    // Takes the relative path, while the absolute one is what the agent is shown as the source.
    const auto text = services::text_in_project(root, *artifact, relative);
    const std::string content =
        text ? std::string(trim(*text)) : fmt::format("[file missing at {}]", shown_path);
    section += fmt::format("\n## {}: {}\nSource: {}\n{}\n", shown.label, artifact->title,
                           shown_path, content);
  }
  return section;
}

Result<std::string> open_assumptions_section(db::Db& db, std::string_view project_id) {
  std::vector<std::string> lines;
  for (const auto& assumption : TRY(db::list_assumption_rows(db, project_id))) {
    // Settled assumptions, validated or invalidated, are left out, so the section holds just what
    // still needs testing.
    if (assumption.status != "untested" && assumption.status != "testing") continue;
    lines.push_back(fmt::format("- [risk {} / {}] {}", assumption.risk_rank, assumption.status,
                                assumption.statement));
  }
  return fmt::format("{}", fmt::join(lines, "\n"));
}

// Lower sorts first. Words other than "high" and "medium" share the last place with "low".
int confidence_order(std::string_view confidence) {
  if (confidence == "high") return 0;
  if (confidence == "medium") return 1;
  return 2;
}

Result<std::string> evidence_ledger_section(db::Db& db, std::string_view project_id) {
  auto rows = TRY(db::list_evidence_rows(db, project_id));
  // Stable, so rows of equal confidence keep the order the query gave them. Sorting has to precede
  // the cut: of 30 rows with 10 high and 20 medium, the 10 high ones and the first 14 medium ones
  // remain.
  std::ranges::stable_sort(
      rows, {}, [](const db::Evidence& row) { return confidence_order(row.confidence); });
  if (rows.size() > kEvidenceLines) rows.resize(kEvidenceLines);
  std::vector<std::string> lines;
  for (const auto& row : rows) {
    lines.push_back(fmt::format(
        "- [{}] {} — source: {}{}; relevance: {}", row.confidence, row.claim, row.source,
        row.date ? fmt::format(" ({})", *row.date) : std::string(), row.relevance));
  }
  return fmt::format("{}", fmt::join(lines, "\n"));
}

}  // namespace

// The opening lines are set directly and each later section goes through push_within_char_budget,
// in the order artifacts, assumptions, evidence, documents. Moving a section therefore changes
// what has already been added when its turn comes. Documents are listed for the agent to open, not
// copied in.
Result<std::string> founder_context_pack(db::Db& db, const std::filesystem::path& artifacts_root,
                                         std::string_view project_id) {
  const db::VentureState state = TRY(db::ensure_venture_state(db, project_id));
  std::string pack = fmt::format(
      "# Founder context pack\nCurrent journey phase: {}\nUse this prior venture state without "
      "asking the founder to repeat it. Preserve distinctions between evidence, assumptions, and "
      "recommendations.\n",
      state.current_phase);
  const std::string artifacts = TRY(canonical_artifacts_section(db, artifacts_root, state));
  // Checked first so that no heading stands without content.
  if (!artifacts.empty())
    pack = db::push_within_char_budget(std::move(pack), "\n# Canonical artifacts\n" + artifacts);
  const std::string assumptions = TRY(open_assumptions_section(db, project_id));
  if (!assumptions.empty())
    pack = db::push_within_char_budget(std::move(pack), "\n\n# Open assumptions\n" + assumptions);
  const std::string evidence = TRY(evidence_ledger_section(db, project_id));
  if (!evidence.empty())
    pack = db::push_within_char_budget(std::move(pack), "\n\n# Evidence ledger\n" + evidence);
  const auto documents = TRY(db::list_venture_document_rows(db, project_id));
  if (!documents.empty()) {
    pack = db::push_within_char_budget(
        std::move(pack),
        fmt::format("\n\n# Venture documents\nRead these files with your normal file tools when "
                    "their contents matter:\n{}",
                    fmt::join(db::venture_document_lines(documents), "\n")));
  }
  return pack;
}

// Tells whether the phase's exit checklist is complete. A count that fails is logged and replaced
// by 0 instead of returned as an error, so the agent still gets its gate hint.
bool count_venture_progress(db::Db& db, const db::VentureState& state) {
  auto completed = db::count_experiments_with_status(db, state.project_id, "completed");
  if (!completed)
    log_line("founder", "count_completed failed, defaulting to 0: {}", completed.error().message);
  auto untested = db::count_assumptions_with_status(db, state.project_id, "untested");
  if (!untested)
    log_line("founder", "count_untested failed, defaulting to 0: {}", untested.error().message);
  return phase_exit_checklist(state, completed.value_or(0), untested.value_or(0)).complete;
}

std::string gate_hint(std::uint64_t phase, bool ready) {
  // 8 is the last index of the criteria, so a larger phase uses the final one: phase 12 is printed
  // as 12 but reads criterion 8.
  const std::string_view criterion = kGateCriteria[std::min<std::uint64_t>(phase, 8)];
  return fmt::format("Journey phase {} gate criterion: {} {}{}", phase, criterion,
                     ready ? kReady : kNotReady, kScorecardHowTo);
}

Result<void> append_founder_context(std::string& extra, db::Db& db,
                                    const std::filesystem::path& artifacts_root,
                                    std::string_view project_id,
                                    const std::vector<std::string>& specialists) {
  // Built before `extra` is touched, so an error from the pack leaves the caller's text as it was.
  const std::string pack = TRY(founder_context_pack(db, artifacts_root, project_id));
  // The blank line only separates; it is skipped when there is no earlier text.
  if (!extra.empty()) extra += "\n\n";
  extra += pack;
  // Read again because the pack returns only its text, and the hint needs the phase and the slots.
  const db::VentureState state = TRY(db::ensure_venture_state(db, project_id));
  extra += "\n\n# Gate awareness\n";
  // Negative phases are raised to 0 before the cast. Without that, -1 would turn into a huge
  // unsigned number and gate_hint would pick the last criterion instead of the first.
  extra += gate_hint(static_cast<std::uint64_t>(std::max<std::int64_t>(state.current_phase, 0)),
                     count_venture_progress(db, state));
  if (!specialists.empty()) {
    extra += fmt::format(
        "\n\nThis turn also spans these specialist perspectives: {}. Use spawn_agent for them when "
        "available and synthesize their evidence without hiding disagreement.",
        fmt::join(specialists, ", "));
  }
  return {};
}

}  // namespace vorlik::agent::orchestrator
