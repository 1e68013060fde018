#pragma once

#include <string>

namespace vorlik::tools {

// The front end's generated module: every record the window receives or sends, what each
// command takes and each built command answers, the commands not built yet, and what a run
// channel carries.
std::string contract_ts();

}  // namespace vorlik::tools
