#pragma once

#include <optional>
#include <string_view>

namespace vorlik::records {

// The one document a founder role produces and later runs update in place.
struct CanonicalDeliverable {
  std::string_view kind;   // artifact kind wire name
  std::string_view title;  // the artifact's display title
  std::string_view slug;   // stable within the project and kind
  // The venture-state slot column that points at it, for the roles that own one.
  std::optional<std::string_view> slot;

  friend bool operator==(const CanonicalDeliverable&, const CanonicalDeliverable&) = default;
};

// The deliverable of a founder role; none for any other id (compared exactly).
std::optional<CanonicalDeliverable> canonical_deliverable(std::string_view role);

}  // namespace vorlik::records
