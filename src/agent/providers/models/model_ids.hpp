#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorlik::agent {

// The first of each id, in order; empty ids dropped.
std::vector<std::string> dedup_model_ids(std::vector<std::string> ids);

// Natural order, case-blind: runs of digits compare as numbers, so gpt-5.2 comes before
// gpt-5.10. Stable: ids that compare equal keep their order.
void sort_model_ids(std::vector<std::string>& ids);
bool model_id_less(std::string_view a, std::string_view b);

// dedup, then sort.
std::vector<std::string> sorted_model_ids(std::vector<std::string> ids);

}  // namespace vorlik::agent
