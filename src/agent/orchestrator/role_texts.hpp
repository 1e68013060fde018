#pragma once

#include <string_view>

// The fixed blocks the application adds around a role's own prompt files: they describe the
// runtime the application really offers, so they live in the code, not in editable resources.
namespace vorlik::agent::orchestrator {

// The identity, runtime-and-tools and work-discipline blocks that open the API variant of
// every role but the assistant, and the system prompt of a step without a role text.
std::string_view engineering_preamble();

// The same three blocks for the read-only chat assistant.
std::string_view general_assistant_preamble();

// What every founder role appends after its output: the machine-readable evidence block.
std::string_view evidence_contract();

// How the research-heavy founder roles must gather and cite sources.
std::string_view research_contract();

// The opening paragraph of a role's skill section: read the files (command-line agents) or
// load them through the skill tools (API models).
std::string_view skill_intro(bool api_variant);

}  // namespace vorlik::agent::orchestrator
