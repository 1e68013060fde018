#pragma once

#include "commands/ipc_types.hpp"
#include "core/json.hpp"
#include "services/thread_rules.hpp"

namespace vorlik::commands {

// Reads {provider, model?, effort?, fast?, role?}; a wrong type or a missing provider fails with
// the reader's own reason.
JsonResult<services::SessionInput> read_session_input(const Json& value);

}  // namespace vorlik::commands
