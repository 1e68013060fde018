#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json_shape.hpp"
#include "db/db.hpp"

namespace vorlik::db {

// The document slots of a venture, in order: each holds the id of the artifact that fills it.
inline constexpr std::array<std::string_view, 11> kVentureStateSlots = {
    "idea_brief",    "problem_frame", "icp", "market_memo", "competitor_map",  "validation_roadmap",
    "strategy_memo", "mvp_scope",     "prd", "ux_flow",     "feasibility_memo"};

struct VentureState {
  std::string project_id;
  std::int64_t current_phase = 0;
  std::optional<std::string> idea_brief;
  std::optional<std::string> problem_frame;
  std::optional<std::string> icp;
  std::optional<std::string> market_memo;
  std::optional<std::string> competitor_map;
  std::optional<std::string> validation_roadmap;
  std::optional<std::string> strategy_memo;
  std::optional<std::string> mvp_scope;
  std::optional<std::string> prd;
  std::optional<std::string> ux_flow;
  std::optional<std::string> feasibility_memo;
  std::string created_at;
  std::string updated_at;

  friend bool operator==(const VentureState&, const VentureState&) = default;
};

DbResult<VentureState> read_venture_state_row(const Row& row);

// The project's venture state, created (phase 0, empty slots) when missing.
Result<VentureState> ensure_venture_state(Db& db, std::string_view project_id);

// Files an artifact in one slot. Only the eleven slot names (exact case) are accepted, before
// anything is read or written: the name becomes part of the statement text.
Result<VentureState> update_venture_state_slot(Db& db, std::string_view project_id,
                                               std::string_view slot, std::string_view artifact_id);

}  // namespace vorlik::db

namespace vorlik {

template <>
struct JsonShape<db::VentureState> {
  static constexpr std::string_view name = "VentureState";
  static constexpr auto fields = std::tuple{
      json_field("projectId", &db::VentureState::project_id),
      json_field("currentPhase", &db::VentureState::current_phase),
      json_field("ideaBrief", &db::VentureState::idea_brief),
      json_field("problemFrame", &db::VentureState::problem_frame),
      json_field("icp", &db::VentureState::icp),
      json_field("marketMemo", &db::VentureState::market_memo),
      json_field("competitorMap", &db::VentureState::competitor_map),
      json_field("validationRoadmap", &db::VentureState::validation_roadmap),
      json_field("strategyMemo", &db::VentureState::strategy_memo),
      json_field("mvpScope", &db::VentureState::mvp_scope),
      json_field("prd", &db::VentureState::prd),
      json_field("uxFlow", &db::VentureState::ux_flow),
      json_field("feasibilityMemo", &db::VentureState::feasibility_memo),
      json_field("createdAt", &db::VentureState::created_at),
      json_field("updatedAt", &db::VentureState::updated_at),
  };
};

}  // namespace vorlik
