#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_shape.hpp"
#include "db/repos/assumptions.hpp"
#include "db/repos/evidence.hpp"
#include "db/repos/experiments.hpp"
#include "db/repos/phase_gates.hpp"
#include "db/repos/venture_documents.hpp"
#include "db/repos/venture_state.hpp"

// What the founder could do next, each with the message that asks the co-founder for it.
namespace vorlik::agent::orchestrator {

struct NextStep {
  std::string label;
  std::string detail;
  std::string prefill;
  std::string kind;  // "work", "checkpoint", "test", "mine" or "build"

  friend bool operator==(const NextStep&, const NextStep&) = default;
};

// The question a phase answers; a phase past 7 (or unknown) asks the build gate's question.
std::string_view phase_question(std::int64_t phase);

// At most three steps: the current phase's work or checkpoint, then the riskiest untested
// assumption's test, the newest document no local-document evidence covers, and the build
// hand-off when the newest decision said build. Each list is taken in the order given: the
// assumptions riskiest first, the documents and gates newest first.
std::vector<NextStep> build_next_steps(const db::VentureState& state,
                                       const std::vector<db::Assumption>& assumptions,
                                       const std::vector<db::Experiment>& experiments,
                                       const std::vector<db::VentureDocument>& documents,
                                       const std::vector<db::Evidence>& evidence,
                                       const std::vector<db::PhaseGate>& gates);

}  // namespace vorlik::agent::orchestrator

namespace vorlik {

template <>
struct JsonShape<agent::orchestrator::NextStep> {
  using S = agent::orchestrator::NextStep;
  static constexpr std::string_view name = "NextStep";
  static constexpr auto fields = std::tuple{
      json_field("label", &S::label),
      json_field("detail", &S::detail),
      json_field("prefill", &S::prefill),
      json_field("kind", &S::kind),
  };
};

}  // namespace vorlik
