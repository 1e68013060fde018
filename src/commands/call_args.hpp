#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "commands/args.hpp"
#include "core/error.hpp"

namespace vorlik::commands {

// A call's arguments from the text the page sent, in the one strict reading both shells use: a
// member given twice anywhere, or nesting deeper than the reader allows, refuses the call before
// any command sees it. The refusal is the argument error, naming the top-level member the fault
// lies in (the member itself when it is the one given twice), or "Malformed arguments for command
// `{command}`: {reason}" when the text is not an object of members at all.
Result<Json> parse_call_args(std::string_view text, std::string_view command);

}  // namespace vorlik::commands
