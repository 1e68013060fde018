/*
 * Turns the text of finished founder steps into rows, log lines and a parked scorecard.
 * `apply_founder_outputs` parses each step's output, stores its payloads through
 * `persist_founder_outputs` and then parks one scorecard, while `persist_child_outputs` sends a
 * child run's single output down the same storing path without looking for a scorecard. Errors
 * split in two on the way: a row refused for its content becomes a line in its step's log and
 * storing goes on, while a failing store stops it. `sync_canonical_slots` stands apart and works
 * from the list of written artifacts.
 */
#include "agent/venture/founder_outputs.hpp"

#include <fmt/format.h>

#include <ranges>

#include "core/log.hpp"
#include "core/text.hpp"
#include "db/repos/artifacts.hpp"
#include "db/repos/assumptions.hpp"
#include "db/repos/evidence.hpp"
#include "db/repos/experiments.hpp"
#include "db/repos/projects.hpp"
#include "db/repos/venture_state.hpp"
#include "records/founder_deliverables.hpp"
#include "records/role_catalogue.hpp"

namespace vorlik::agent::orchestrator {
namespace {

// The pointer leads into `steps` and holds only while that vector is not resized. Null means no
// step has this id, and callers then skip their note.
records::RunStep* find_step(std::vector<records::RunStep>& steps, std::string_view id) {
  const auto found = std::ranges::find(steps, id, &records::RunStep::id);
  return found == steps.end() ? nullptr : &*found;
}

// The one step of a child run.
constexpr std::string_view kChildStepId = "sub";

// A count of zero adds no line, so a step whose blocks were all readable keeps its log unchanged.
void note_dropped_rows(std::vector<records::RunStep>& steps, std::string_view step_id,
                       std::size_t dropped) {
  if (dropped == 0) return;
  if (auto* step = find_step(steps, step_id)) {
    step->logs.push_back(
        fmt::format("⚠ Dropped {} invalid evidence row(s) from structured output", dropped));
  }
}

void note_unstored(std::vector<records::RunStep>& steps, std::string_view step_id,
                   std::string_view reason) {
  if (auto* step = find_step(steps, step_id))
    step->logs.push_back(fmt::format("⚠ Could not persist evidence: {}", reason));
}

// Rows the venture refused were left out; the step that reported them says so.
void note_refused_rows(std::vector<records::RunStep>& steps, std::string_view step_id,
                       std::string_view run_id, const std::vector<std::string>& refusals) {
  // Each reason also goes to the process log, so it is still recorded when `step_id` matches no
  // step.
  for (const auto& reason : refusals) {
    log_line("founder", "run {} left out an evidence row: {}", run_id, reason);
    note_unstored(steps, step_id, reason);
  }
}

// A row the store turns down for what it says (another venture's assumption or artifact), as
// opposed to a store that cannot be written.
bool refused_by_venture(const AppError& error) {
  // Statuses follow the HTTP split: below 500 the row is at fault and is skipped, from 500 up the
  // store is and the storing ends.
  return error.status < 500;
}

Result<void> store_evidence(db::Db& db, std::string_view project_id, std::string_view run_id,
                            const EvidenceInput& row) {
  // Claim and source are trimmed first, so " Ops teams re-key orders " and the same words without
  // padding reach the upsert as one text.
  TRY(db::upsert_evidence_row(db, db::NewEvidence{
                                      .project_id = std::string(project_id),
                                      .run_id = std::string(run_id),
                                      .claim = std::string(trim(row.claim)),
                                      .source_type = row.source_type,
                                      .source = std::string(trim(row.source)),
                                      .date = row.date,
                                      .confidence = row.confidence,
                                      .relevance = row.relevance,
                                      .supports = row.supports,
                                      .contradicts = row.contradicts,
                                  }));
  return {};
}

// A block that gives no status keeps the one already stored for the statement.
Result<void> store_assumption(db::Db& db, std::string_view project_id, std::string_view run_id,
                              const AssumptionInput& row) {
  // The lookup and the upsert share this trimmed text; with different forms, the stored status
  // would not be found.
  const std::string statement(trim(row.statement));
  // The reported status wins, then the stored one, then "untested". The upsert is always handed a
  // status, so without the lookup a block that only raises the risk rank of a "validated"
  // statement would send "untested" for it.
  std::string status = "untested";
  if (row.status) {
    status = *row.status;
  } else if (auto stored = TRY(db::find_assumption_by_statement(db, project_id, statement))) {
    status = stored->status;
  }
  TRY(db::upsert_assumption_row(db, db::NewAssumption{
                                        .project_id = std::string(project_id),
                                        .statement = statement,
                                        .status = std::move(status),
                                        .risk_rank = row.risk_rank,
                                        .source_run_id = std::string(run_id),
                                    }));
  return {};
}

Result<void> store_experiment(db::Db& db, std::string_view project_id, const ExperimentInput& row) {
  // With an id the row is only an update: status and result are passed on, and the assumption,
  // design artifact and threshold are not used.
  if (row.id) {
    TRY(db::update_experiment_row(db, project_id, *row.id, row.status, row.result));
    return {};
  }
  // Stays empty when no assumption is named or none matches; the experiment is inserted all the
  // same, just without a link.
  std::optional<std::string> assumption_id;
  if (row.assumption) {
    // Statements are stored trimmed, so the name is looked up the same way.
    if (auto found = TRY(db::find_assumption_by_statement(db, project_id, trim(*row.assumption))))
      assumption_id = found->id;
  }
  const auto experiment = TRY(db::insert_experiment_row(
      db, project_id, assumption_id, row.design_artifact_id, trim(row.decided_threshold)));
  // The insert takes neither status nor result, so they need a second write. It is skipped for
  // "planned" with an empty result, which therefore writes nothing over the row; "completed" with
  // " 12 signed up " goes through as "12 signed up".
  const std::string result(trim(row.result));
  if (row.status != "planned" || !result.empty())
    TRY(db::update_experiment_row(db, project_id, experiment.id, row.status, result));
  return {};
}

// The phase a scorecard waits under: the venture's current one, else 0.
std::int64_t scorecard_phase(db::Db& db, std::string_view project_id) {
  // A failed lookup is logged rather than returned, so it costs the card its phase but not its
  // parking.
  auto state = db::ensure_venture_state(db, project_id);
  if (state) return state->current_phase;
  log_line("agent", "venture_state lookup failed, keying scorecard on phase 0: {}",
           state.error().message);
  return 0;
}

void park_last_scorecard(db::Db& db, std::string_view project_id,
                         const std::vector<StepOutput>& outputs, const PendingScorecards& pending) {
  // Walks from the last output back and stops at the first readable card. With a card in the first
  // output, none in the second and an unreadable one in the third, the first is parked. The phase
  // is looked up only once a card is found.
  for (const StepOutput& output : std::views::reverse(outputs)) {
    auto card = last_gate_scorecard(output.text);
    if (!card) continue;
    const std::int64_t phase = scorecard_phase(db, project_id);
    park_scorecard(pending, project_id, phase, std::move(*card));
    return;
  }
}

}  // namespace

Result<std::vector<std::string>> persist_founder_outputs(
    db::Db& db, std::string_view project_id, std::string_view run_id,
    const std::vector<EvidencePayload>& payloads) {
  std::vector<std::string> refusals;
  // Turns a refusal into success after noting its message, so the TRY around each call goes on to
  // the next row; any other error passes through and ends the function.
  const auto keep = [&](Result<void> stored) -> Result<void> {
    if (stored || !refused_by_venture(stored.error())) return stored;
    refusals.push_back(std::move(stored).error().message);
    return {};
  };
  for (const EvidencePayload& payload : payloads) {
    // Assumptions go in before experiments because an experiment finds its assumption by
    // statement, often one from the same payload.
    for (const auto& row : payload.evidence) TRY(keep(store_evidence(db, project_id, run_id, row)));
    for (const auto& row : payload.assumptions)
      TRY(keep(store_assumption(db, project_id, run_id, row)));
    for (const auto& row : payload.experiments) TRY(keep(store_experiment(db, project_id, row)));
  }
  // Reached only when the store held up; a store failure returns its error instead, and the
  // refusals gathered until then are not reported.
  return refusals;
}

std::optional<std::string> apply_founder_outputs(db::Db& db, std::string_view project_id,
                                                 std::string_view run_id,
                                                 const std::vector<StepOutput>& outputs,
                                                 std::vector<records::RunStep>& steps,
                                                 const PendingScorecards& pending) {
  // Stored step by step, in order, so a refused row is told on the step that reported it; the
  // first failure of the store ends the storing as it would for one batch.
  std::optional<std::string> failure;
  for (const StepOutput& output : outputs) {
    const EvidenceBlocks blocks = parse_machine_blocks(output.text);
    note_dropped_rows(steps, output.step_id, blocks.dropped);
    // Later outputs are still parsed after a failure so their dropped rows get noted, but nothing
    // more is stored and the first failure text is kept.
    if (failure) continue;
    auto stored = persist_founder_outputs(db, project_id, run_id, blocks.payloads);
    if (stored) {
      note_refused_rows(steps, output.step_id, run_id, *stored);
    } else {
      failure = fmt::format("Failed to persist founder evidence: {}", stored.error().message);
    }
  }
  // Runs after the loop whatever happened in it, so a failing store does not cost the founder the
  // scorecard.
  park_last_scorecard(db, project_id, outputs, pending);
  return failure;
}

std::optional<std::string> sync_canonical_slots(db::Db& db, std::string_view project_id,
                                                const std::vector<WrittenArtifact>& written) {
  for (const auto& role : records::kRoleCatalogue) {
    if (role.kind != records::RoleKind::founder) continue;
    const auto deliverable = records::canonical_deliverable(role.id);
    if (!deliverable || !deliverable->slot) continue;
    // Kind and slug must both match: a "spec" that shares the slug of the PRD does not fill the
    // `prd` slot.
    const bool was_written = std::ranges::any_of(written, [&](const WrittenArtifact& artifact) {
      return artifact.kind == deliverable->kind && artifact.slug == deliverable->slug;
    });
    if (!was_written) continue;
    auto artifact = db::find_artifact_by_slug(db, project_id, deliverable->kind, deliverable->slug);
    if (!artifact)
      return fmt::format("Failed to sync canonical artifacts: {}", artifact.error().message);
    // The lookup worked but found no row, so there is no id to link; the slot is left as it was
    // and the next role is tried.
    if (!*artifact) continue;
    auto slot = db::update_venture_state_slot(db, project_id, *deliverable->slot, (*artifact)->id);
    if (!slot) return fmt::format("Failed to sync canonical artifacts: {}", slot.error().message);
  }
  return std::nullopt;
}

void persist_child_outputs(db::Db& db, const ChildRunEnd& child,
                           std::vector<records::RunStep>& steps) {
  // Status and role are checked before the project is read, so other child runs cost no query.
  if (child.status != "done" || !records::is_founder_role(child.role)) return;
  auto project = db::get_project_row(db, child.project_id);
  if (!project) return note_unstored(steps, kChildStepId, project.error().message);
  // An absent project or one of another kind is not an error: nothing is stored and nothing is
  // logged.
  if (!*project || (*project)->kind != "venture") return;
  // A child tells only of rows that could not be stored, not of those the block reader dropped.
  const EvidenceBlocks blocks = parse_machine_blocks(child.output);
  auto stored = persist_founder_outputs(db, child.project_id, child.run_id, blocks.payloads);
  if (!stored) return note_unstored(steps, kChildStepId, stored.error().message);
  note_refused_rows(steps, kChildStepId, child.run_id, *stored);
}

}  // namespace vorlik::agent::orchestrator
