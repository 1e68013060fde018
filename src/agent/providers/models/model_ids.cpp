#include "agent/providers/models/model_ids.hpp"

#include <algorithm>
#include <unordered_set>

#include "core/text.hpp"

namespace vorlik::agent {

namespace {

__extension__ using Number = unsigned __int128;  // runs of up to 128 bits compare exactly

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The digit run at `at`, as a number that saturates at the largest value; `at` moves past it.
Number read_number(std::string_view text, std::size_t& at) {
  constexpr Number kMax = ~Number{0};
  Number value = 0;
  for (; at < text.size() && is_digit(text[at]); ++at) {
    const auto digit = static_cast<Number>(text[at] - '0');
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return value;
}

}  // namespace

std::vector<std::string> dedup_model_ids(std::vector<std::string> ids) {
  std::unordered_set<std::string> seen;
  std::vector<std::string> kept;
  kept.reserve(ids.size());
  for (std::string& id : ids)
    if (!id.empty() && seen.insert(id).second) kept.push_back(std::move(id));
  return kept;
}

bool model_id_less(std::string_view a_text, std::string_view b_text) {
  // UTF-8 bytes order as their code points do, so the walk may go byte by byte.
  const std::string a = to_lower(a_text);
  const std::string b = to_lower(b_text);
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (is_digit(a[i]) && is_digit(b[j])) {
      const Number x = read_number(a, i);
      const Number y = read_number(b, j);
      if (x != y) return x < y;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  return i == a.size() && j < b.size();
}

void sort_model_ids(std::vector<std::string>& ids) {
  std::ranges::stable_sort(ids, model_id_less);
}

std::vector<std::string> sorted_model_ids(std::vector<std::string> ids) {
  ids = dedup_model_ids(std::move(ids));
  sort_model_ids(ids);
  return ids;
}

}  // namespace vorlik::agent
