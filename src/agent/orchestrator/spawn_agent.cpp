/*
 * Turns one tool call into a batch of child runs and one text answer. The arguments are first
 * validated as a whole, then each entry is combined with its saved template and the parent's
 * settings into either a runnable child or a failed one. The mixed list goes to run_children, and
 * each result becomes a block of the answer. Problems with the call itself come back as text
 * starting with "Error:", while a problem with one entry appears only in that entry's block, so
 * its siblings still run.
 */
#include "agent/orchestrator/spawn_agent.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "agent/orchestrator/fan_out.hpp"
#include "agent/orchestrator/role_skills.hpp"
#include "agent/orchestrator/step_prompts.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "db/repos/agents.hpp"
#include "records/provider_table.hpp"
#include "records/role_catalogue.hpp"

namespace vorlik::agent::orchestrator {

namespace {

// One validated entry of `agents`; an absent optional text is also a blank one.
struct SpawnAgentRequest {
  std::string label;
  std::string task;
  std::vector<std::string> context;
  std::optional<std::string> agent_name;
  std::optional<std::string> role;
  std::optional<std::string> provider;
  std::optional<std::string> model;
  std::optional<std::string> effort;
};

// A value of the wrong type counts as absent, just like a blank one: 5 and "  " both give nothing,
// while " coder " gives "coder".
std::optional<std::string> non_blank(const json& entry, const char* key) {
  const auto found = entry.find(key);
  if (found == entry.end() || !found->is_string()) return std::nullopt;
  const std::string_view text = trim(found->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// Label, task and context are checked strictly, but the optional texts are not: a number given as
// model is dropped as if the entry had not named one.
Result<SpawnAgentRequest> read_entry(const json& entry, std::size_t i) {
  if (!entry.is_object())
    return fail(400, fmt::format("spawn_agent agents[{}] must be an object.", i));
  SpawnAgentRequest request;
  auto label = non_blank(entry, "label");
  if (!label)
    return fail(400, fmt::format("spawn_agent agents[{}] must include a non-empty label.", i));
  auto task = non_blank(entry, "task");
  if (!task)
    return fail(400, fmt::format("spawn_agent agents[{}] must include a non-empty task.", i));
  request.label = std::move(*label);
  request.task = std::move(*task);
  if (const auto context = entry.find("context"); context != entry.end()) {
    if (!context->is_array())
      return fail(400, fmt::format("spawn_agent agents[{}] context must be an array.", i));
    for (const json& item : *context) {
      // An item that is not a string becomes an empty view, so it fails the same test, with the
      // same message, as a blank string.
      const std::string_view text =
          item.is_string() ? trim(item.get_ref<const std::string&>()) : std::string_view();
      if (text.empty())
        return fail(400, fmt::format("spawn_agent agents[{}] context entries must be strings.", i));
      request.context.emplace_back(text);
    }
  }
  request.agent_name = non_blank(entry, "agent_name");
  request.role = non_blank(entry, "role");
  request.provider = non_blank(entry, "provider");
  request.model = non_blank(entry, "model");
  request.effort = non_blank(entry, "effort");
  return request;
}

// Validation is all or nothing: the first bad entry ends the reading, so a fault in agents[1] also
// keeps agents[0] from starting.
Result<std::vector<SpawnAgentRequest>> read_requests(const json& arguments) {
  // For arguments that are not an object the iterator is a mere placeholder; the test below stops
  // at is_object before using it.
  const auto agents = arguments.is_object() ? arguments.find("agents") : arguments.end();
  if (!arguments.is_object() || agents == arguments.end() || !agents->is_array())
    return fail(400, "spawn_agent requires an agents array.");
  if (agents->empty()) return fail(400, "spawn_agent requires at least one agent specification.");
  std::vector<SpawnAgentRequest> requests;
  for (std::size_t i = 0; i < agents->size(); ++i) {
    requests.push_back(TRY(read_entry((*agents)[i], i)));
  }
  return requests;
}

// Folds only A to Z and compares other bytes exactly, so the result does not depend on the locale,
// and "É" and "é" stay different.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

// The whole id or name must match, and the first match in list order wins. The pointer refers into
// `templates`, so it is valid only while that vector lives unchanged.
const db::Agent* find_template(const std::vector<db::Agent>& templates, std::string_view name) {
  for (const db::Agent& agent : templates)
    if (ascii_equal_ignoring_case(agent.id, name) || ascii_equal_ignoring_case(agent.name, name))
      return &agent;
  return nullptr;
}

// The file name is empty for a root or a path with a trailing slash: "/work/app" gives "app", but
// "/" gives "repository".
std::string repository_label(const std::filesystem::path& repo) {
  const std::string name = path_to_text(repo.filename());
  return name.empty() ? "repository" : name;
}

// A refusal is returned as an entry in the child's own place, which keeps the answer in the order
// of the request.
ChildEntry prepare_child(const SpawnAgentRequest& request, const std::vector<db::Agent>& templates,
                         const SpawnAgentParent& parent) {
  const db::Agent* chosen = nullptr;
  if (request.agent_name) {
    chosen = find_template(templates, *request.agent_name);
    if (chosen == nullptr)
      return FailedChild{request.label, fmt::format("Unknown agent template '{}' for '{}'.",
                                                    *request.agent_name, request.label)};
  }
  // Sub-agents always run on the parent's provider, whatever the entry or template names.
  const bool own_provider =
      !request.provider ||
      records::parse_provider_kind(to_lower(*request.provider)) == std::optional(parent.provider);
  // The entry's model counts only if the entry names no provider or the parent's own, since a
  // model id of another provider would mean nothing here. Next comes the template's model, under
  // the same condition on its provider, and last the parent's. On an Ollama parent, an entry with
  // provider "Claude" and model "claude-x" and no template therefore runs on the parent's model.
  std::string model = parent.model;
  if (request.model && own_provider)
    model = *request.model;
  else if (chosen != nullptr && chosen->provider == parent.provider)
    model = chosen->model;
  if (!parent.spawn->provider_ready(*parent.settings, parent.provider))
    return FailedChild{request.label, needs_setup_message(parent.provider)};
  // A template's effort applies even where its model was passed over. The entry's own effort
  // replaces it, and an unknown word fails the child instead of falling back to the template.
  std::optional<records::EffortLevel> effort = chosen ? chosen->effort : std::nullopt;
  if (request.effort) {
    effort = records::parse_effort_level(to_lower(*request.effort));
    if (!effort)
      return FailedChild{request.label, fmt::format("Unknown effort for {}.", request.label)};
  }
  // Claimed after the other checks, so that an entry refused above uses up none of the shared
  // limit. Nothing after this point refuses the child.
  if (!claim_child_slot(*parent.spawn))
    return FailedChild{request.label, children_limit_message(request.label)};

  FlowStep child;
  // The id is the same for each spawned child; the label, kept as the name, is what tells them
  // apart.
  child.id = "spawned-child";
  child.name = request.label;
  child.provider = parent.provider;
  child.model = model;
  child.effort = effort;
  // The entry's role beats the template's, and without either it stays empty. The fields below
  // have no counterpart in the entry and come from the template or a default.
  child.role = request.role ? *request.role : chosen ? chosen->role : std::string();
  child.system_prompt = chosen ? chosen->system_prompt : std::string();
  child.max_iterations = chosen ? chosen->max_iterations : 12;
  child.temperature = chosen ? chosen->temperature : std::nullopt;

  // The child gets its task, context and repository as headed sections in this order, parted by
  // blank lines; without context entries that heading is left out.
  std::vector<std::string> sections = {fmt::format("# Your task\n{}", request.task)};
  if (!request.context.empty())
    sections.push_back(fmt::format("# Context\n{}", fmt::join(request.context, "\n")));
  sections.push_back(fmt::format(
      "# Repository context\nYou are operating on the repository \"{}\" located at {}. You have "
      "full access to read, modify, create, and run anything in this repository.",
      repository_label(parent.repo_path), path_to_text(parent.repo_path)));
  return child_request(child, fmt::format("{}", fmt::join(sections, "\n\n")));
}
// Prints whole numbers without a fraction or exponent, so 40.0 gives "40", while 12.5 stays
// "12.5". Infinity and NaN take the general format.
std::string count_text(double value) {
  if (std::isfinite(value) && value == std::trunc(value)) return fmt::format("{:.0f}", value);
  return fmt::format("{}", value);
}

// "cost: $… / token usage: …", or nothing when the child reported neither.
std::string usage_line(const records::StepUsage& usage) {
  std::vector<std::string> parts;
  if (usage.cost_usd) parts.push_back(fmt::format("cost: ${:.4f}", *usage.cost_usd));
  std::vector<std::string> counts;
  const std::pair<const char*, const std::optional<double>*> named[] = {
      {"input", &usage.input_tokens},   {"cached_input", &usage.cached_input_tokens},
      {"output", &usage.output_tokens}, {"reasoning_output", &usage.reasoning_output_tokens},
      {"total", &usage.total_tokens},
  };
  // The test asks whether a count was reported, not whether it is above zero, so a reported 0 is
  // still printed.
  for (const auto& [name, value] : named)
    if (*value) counts.push_back(fmt::format("{}={}", name, count_text(**value)));
  if (!counts.empty()) parts.push_back(fmt::format("token usage: {}", fmt::join(counts, ", ")));
  if (parts.empty()) return {};
  return fmt::format("{}\n", fmt::join(parts, " / "));
}

// An error takes the place of the output. Both forms end in a line break, so joining blocks with
// one more leaves a blank line between them.
std::string result_block(const ChildRunResult& result) {
  std::string block = fmt::format("## {} — {}\nrun: {}\n", result.label, result.status,
                                  result.run_id.value_or("not assigned"));
  if (result.usage) block += usage_line(*result.usage);
  block += result.error ? fmt::format("Error: {}\n", *result.error) : result.output + "\n";
  return block;
}

// The names in kNames are picked by provider_index, so their order must follow it. A new provider
// needs a name here too: an array with too few entries still compiles and leaves the last names
// empty. The template list is a snapshot from when the tool is offered, whereas spawn_agents reads
// the templates afresh at each call.
std::string tool_description(const SpawnAgentParent& parent) {
  std::vector<std::string_view> roles;
  for (const records::RoleInfo& role : records::kRoleCatalogue) roles.push_back(role.id);
  // The description's own names for the providers; the needs-setup message uses the labels.
  constexpr std::array<std::string_view, records::kProviderCount> kNames = {
      "Ollama",   "Codex",     "ChatGPT", "Claude Code",  "OpenRouter", "Hugging Face",
      "Cerebras", "Anthropic", "OpenAI",  "Azure OpenAI", "Grok"};
  return fmt::format(
      "Spawn one or several sub-agents in parallel, each a full agent run with the same "
      "repository access.\nEach entry needs a short label and a self-contained task prompt.\n"
      "Every sub-agent runs on your own provider ({0}); templates or requests naming another "
      "provider are run on {0} with your model instead.\nReference a saved agent template via "
      "agent_name (its role and instructions apply), or provide role + model explicitly.\nValid "
      "role ids: {1}.\nDepth limit: {2} nested levels. Per-root children limit: {3}.\nAvailable "
      "agent templates:\n{4}",
      kNames[records::provider_index(parent.provider)], fmt::join(roles, ", "), kMaxSpawnDepth,
      kMaxChildrenPerRoot, list_agent_templates_text(*parent.db));
}

json string_property(std::string_view description) {
  return json{{"type", "string"}, {"description", description}};
}

// The schema offers no provider property, in line with the rule that children stay on the parent's
// provider. read_entry still accepts one, and it then decides whether the entry's model is used.
json tool_parameters() {
  json agent = {
      {"type", "object"},
      {"properties",
       {{"label", string_property("Short label for this sub-agent.")},
        {"task", string_property("Self-contained task prompt for this sub-agent.")},
        {"agent_name", string_property("Saved agent template name (optional).")},
        {"role", string_property("Role id for explicit mode.")},
        {"model",
         string_property("Model id on your own provider (optional; defaults to your model).")},
        {"effort", string_property("Effort setting for explicit mode.")},
        {"context",
         {{"type", "array"},
          {"items", {{"type", "string"}}},
          {"description", "Optional context entries passed to the child."}}}}},
      {"required", {"label", "task"}},
  };
  return json{{"type", "object"},
              {"properties",
               {{"agents",
                 {{"type", "array"},
                  {"items", std::move(agent)},
                  {"description", "Sub-agents to run concurrently."}}}}},
              {"required", {"agents"}}};
}

}  // namespace

std::string list_agent_templates_text(db::Db& db) {
  const auto rows = db::list_agent_rows(db);
  // A failed query reads the same as an empty list here, so the tool can still be offered;
  // spawn_agents reports the database error itself.
  if (!rows || rows->empty())
    return "(no saved agent templates — specify role + provider + model explicitly)";
  std::vector<std::string> lines;
  for (const db::Agent& agent : *rows)
    lines.push_back(fmt::format("- \"{}\" — role: {}, {} · {}", agent.name,
                                agent.role.empty() ? "custom" : agent.role,
                                records::wire_name(agent.provider), agent.model));
  return fmt::format("{}", fmt::join(lines, "\n"));
}

std::string spawn_agents(const SpawnAgentParent& parent, const json& arguments) {
  // Checked before the arguments are read, so at the limit even a malformed call gets the depth
  // message.
  if (parent.spawn->level >= kMaxSpawnDepth)
    return fmt::format(
        "Error: sub-agent depth limit ({}) reached — complete the task yourself instead of "
        "spawning further agents.",
        kMaxSpawnDepth);
  auto requests = read_requests(arguments);
  if (!requests) return "Error: " + requests.error().message;

  std::vector<ChildEntry> entries;
  // Read once for the whole batch, so its entries are matched against the same list. If the read
  // fails, each entry fails with that error, including those that name no template.
  const auto templates = db::list_agent_rows(*parent.db);
  for (const SpawnAgentRequest& request : *requests) {
    if (!templates)
      entries.push_back(
          FailedChild{request.label, fmt::format("Cannot load agent templates for {}: {}",
                                                 request.label, templates.error().message)});
    else
      entries.push_back(prepare_child(request, *templates, parent));
  }
  const ChildRunSettings shared{.settings = parent.settings,
                                .repo_path = parent.repo_path,
                                .uploads_folder = parent.uploads_folder,
                                .db = parent.db,
                                .login_env = parent.login_env};
  std::vector<std::string> blocks;
  for (const ChildRunResult& result : run_children(entries, shared, *parent.spawn))
    blocks.push_back(result_block(result));
  // The size cap applies to the joined answer, not to each child's block.
  return tools::truncate_tool_output(fmt::format("{}", fmt::join(blocks, "\n")));
}

tools::ToolDefinition spawn_agent_tool_schema(SpawnAgentParent parent) {
  // Must be built before the parent is moved from on the next line.
  std::string description = tool_description(parent);
  // The executor shares ownership of the parent, so it can outlive this call, and copies of it use
  // the same constant data.
  auto shared = std::make_shared<const SpawnAgentParent>(std::move(parent));
  return tools::ToolDefinition{
      .description = std::move(description),
      .parameters = tool_parameters(),
      .name = "spawn_agent",
      .executor = [shared](const json& arguments) { return spawn_agents(*shared, arguments); },
  };
}

}  // namespace vorlik::agent::orchestrator
