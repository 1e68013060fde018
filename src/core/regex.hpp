#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace vorlik {

// Patterns may come from models or users, so every match is bounded: a pattern that backtracks
// past these limits fails with an error instead of holding a thread.
struct RegexOptions {
  bool case_insensitive = false;
  bool multi_line = false;  // ^ and $ match at line breaks
  bool dot_matches_new_line = false;
  std::uint32_t match_limit = 1'000'000;  // backtracking steps per match attempt
  std::uint32_t depth_limit = 10'000;  // nested backtracking frames (the JIT has its own stack cap)
};

struct RegexSpan {
  std::size_t begin = 0;  // byte offsets into the subject
  std::size_t end = 0;

  friend bool operator==(const RegexSpan&, const RegexSpan&) = default;
};

struct RegexMatch {
  // [0] is the whole match, then one entry per capturing group; a group that took no part in the
  // match is empty.
  std::vector<std::optional<RegexSpan>> groups;

  RegexSpan span() const { return *groups[0]; }
  std::optional<std::string_view> group(std::string_view subject, std::size_t index) const;
};

// A compiled pattern (UTF-8, Unicode classes: \w, \d, \s and \b know every script). Compiled once,
// then shared by any number of threads: each call brings its own match state. Subjects need not
// be valid UTF-8; invalid bytes never match.
class Regex {
 public:
  // A pattern that does not compile: 400 with the engine's message and the offset.
  static Result<Regex> compile(std::string_view pattern, const RegexOptions& options = {});

  // Capturing groups, not counting the whole match.
  std::size_t group_count() const;
  std::optional<std::size_t> group_index(std::string_view name) const;

  // Matching fails (400, the engine's message) only when a limit is reached.
  Result<bool> is_match(std::string_view subject) const;
  Result<std::optional<RegexMatch>> find(std::string_view subject, std::size_t from = 0) const;
  // Non-overlapping matches from left to right; an empty match never repeats at one position.
  Result<std::vector<RegexMatch>> find_all(std::string_view subject) const;
  // Every match replaced; `replacement` may name groups as $1, ${1}, $name or ${name}, and "$$"
  // stands for a dollar sign.
  Result<std::string> replace_all(std::string_view subject, std::string_view replacement) const;

 private:
  struct Compiled;
  explicit Regex(std::shared_ptr<const Compiled> compiled);

  std::shared_ptr<const Compiled> compiled_;
};

}  // namespace vorlik
