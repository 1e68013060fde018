#pragma once

#include <string>
#include <string_view>

namespace vorlik::db {

// Reads a stored run state far faster than the strict reader, only to tell whether the recovery
// pass may change it: a "running" status at the top or on a step, or an end time missing or null
// at the top. False only when the recovery would leave the row as it is; a text it cannot read
// counts as one that may need the strict reader. `buffer` is scratch space kept between calls.
class RecoveryFilter {
 public:
  RecoveryFilter();
  RecoveryFilter(const RecoveryFilter&) = delete;
  RecoveryFilter& operator=(const RecoveryFilter&) = delete;
  ~RecoveryFilter();

  bool may_need_repair(std::string_view state_text);

 private:
  struct Parser;
  Parser* parser_;
  std::string buffer_;
};

}  // namespace vorlik::db
