/*
 * Pins a few rows of the role lookup, then sweeps the role catalogue so that the two tables cannot
 * drift apart unnoticed.
 */
#include "records/founder_deliverables.hpp"

#include <gtest/gtest.h>

#include "records/role_catalogue.hpp"

namespace vorlik::records {
namespace {

TEST(FounderDeliverables, EachFounderRoleButTheCofounderHasOne) {
  EXPECT_EQ(canonical_deliverable("prd-agent"),
            (CanonicalDeliverable{"prd", "Product Requirements Document",
                                  "product-requirements-document", "prd"}));
  EXPECT_EQ(canonical_deliverable("gtm-agent")->slot, "strategy_memo");
  EXPECT_EQ(canonical_deliverable("landing-page-agent")->slot, std::nullopt);
  for (const auto* none : {"cofounder-agent", "PRD-AGENT", "", "coder"})
    EXPECT_EQ(canonical_deliverable(none), std::nullopt) << none;

  // Counting from the catalogue's side also catches a misspelt id in the deliverables table: no
  // role would find that row, and the total would drop from 23 to 22.
  int with_deliverable = 0;
  int with_slot = 0;
  for (const auto& role : records::kRoleCatalogue) {
    const auto deliverable = canonical_deliverable(role.id);
    if (!deliverable) continue;
    EXPECT_EQ(role.kind, records::RoleKind::founder) << role.id;
    ++with_deliverable;
    with_slot += deliverable->slot.has_value();
  }
  EXPECT_EQ(with_deliverable, 23);
  EXPECT_EQ(with_slot, 11);
}

}  // namespace
}  // namespace vorlik::records
