/*
 * Answers a model's web searches and page fetches as plain text. Each executor reads its arguments
 * leniently, hands the work to the web services together with the run's abort token, and checks
 * for an abort before it reports a result. Successful text passes through the common length bound.
 * The definitions at the end bind these executors to a copy of the context.
 */
#include "agent/tools/web_tools.hpp"

#include <fmt/format.h>

#include "agent/tools/tool_args.hpp"
#include "core/http_client.hpp"
#include "core/text.hpp"
#include "services/web/metasearch.hpp"
#include "services/web/readable.hpp"
#include "services/web/websearch_config.hpp"

namespace vorlik::agent::tools {
namespace {

namespace web = services::web;

constexpr std::size_t kDefaultSearchCount = 10;

// A JSON integer of zero or more; anything else (negative, fraction, text) is the default.
std::size_t count_argument(const json& arguments) {
  if (!arguments.is_object()) return kDefaultSearchCount;
  const auto found = arguments.find("count");
  // The type is tested before the value is read, so 2.5 and "3" fall back to 10. Zero and large
  // values such as 50 pass unchanged; the search itself bounds them.
  if (found == arguments.end() || !found->is_number_integer() || found->get<std::int64_t>() < 0)
    return kDefaultSearchCount;
  return static_cast<std::size_t>(found->get<std::int64_t>());
}

std::string render_outcome(const web::SearchOutcome& outcome) {
  // Engine errors become the whole answer only when there are no hits. With hits they shrink to a
  // closing line, and with neither the answer is "No results.".
  if (outcome.hits.empty() && !outcome.engine_errors.empty()) {
    std::string text = "Error: all engines failed \u2014 ";
    for (std::size_t i = 0; i < outcome.engine_errors.size(); ++i) {
      const auto& error = outcome.engine_errors[i];
      text +=
          fmt::format("{}{}: {}", i == 0 ? "" : "; ", web::wire_name(error.engine), error.message);
    }
    return text;
  }
  if (outcome.hits.empty()) return "No results.";
  std::string text;
  for (std::size_t i = 0; i < outcome.hits.size(); ++i) {
    const auto& hit = outcome.hits[i];
    text += fmt::format("{}. {} \u2014 {}\n", i + 1, hit.title, hit.url);
    if (!hit.snippet.empty()) text += fmt::format("   {}\n", hit.snippet);
  }
  // This line goes last, so when a long listing is truncated it is lost before the hits are.
  if (!outcome.engine_errors.empty()) {
    text += "\n[engines unavailable: ";
    for (std::size_t i = 0; i < outcome.engine_errors.size(); ++i) {
      const auto& error = outcome.engine_errors[i];
      text +=
          fmt::format("{}{} ({})", i == 0 ? "" : ", ", web::wire_name(error.engine), error.message);
    }
    text += "]";
  }
  return truncate_tool_output(text);
}

}  // namespace

std::string exec_web_search(const WebToolContext& context, const json& arguments) {
  const std::string query = string_argument(arguments, "query").value_or("");
  // Trimming only decides whether the query is blank; the search gets the text as the model sent
  // it.
  if (trim(query).empty()) return "Error: query must not be empty";
  const auto config = web::load_websearch_config(*context.db, context.db_path);
  const auto outcome = web::metasearch(HTTP_CLIENT(), config, query, count_argument(arguments),
                                       context.abort, context.sites);
  // An abort wins even over a finished outcome, so a stopped run does not receive results that
  // arrived just before the check.
  if (!outcome || context.abort.stop_requested()) return "Error: web search aborted";
  return render_outcome(*outcome);
}

std::string exec_web_fetch(const WebToolContext& context, const json& arguments) {
  // A missing or non-string url becomes an empty one and is left to the fetch to refuse, so the
  // model gets an invalid URL error.
  const std::string url = string_argument(arguments, "url").value_or("");
  auto page = web::fetch_readable(HTTP_CLIENT(), url, context.page_peers, context.abort);
  // Tested before the page's own error, because a fetch cut short by the abort may also come back
  // as a failure and would then be reported as one.
  if (context.abort.stop_requested()) return "Error: web fetch aborted";
  if (!page) return "Error: " + page.error().message;
  return truncate_tool_output(*page);
}

// The lambdas capture the context by value, so the list may outlive the argument. The copies share
// ownership of the database and still see the run's abort, since a copied stop token refers to the
// same stop state.
std::vector<ToolDefinition> web_tool_definitions(const WebToolContext& context) {
  std::vector<ToolDefinition> tools;
  // In these braces a pair that starts with a string becomes an object member, while the single
  // element after "required" becomes the array ["query"].
  tools.push_back(ToolDefinition{
      .description = "Search the web (embedded metasearch across several engines). Returns ranked "
                     "results as numbered `title \u2014 url` lines with snippets. Use web_fetch to "
                     "read a result page.",
      .parameters = json{{"type", "object"},
                         {"properties",
                          {{"query", {{"type", "string"}, {"description", "The search query"}}},
                           {"count",
                            {{"type", "integer"},
                             {"description", "Maximum results to return (default 10, max 20)"}}}}},
                         {"required", {"query"}}},
      .name = "web_search",
      .executor = [context](const json& arguments) { return exec_web_search(context, arguments); },
  });
  tools.push_back(ToolDefinition{
      .description = "Fetch a URL and return its readable text content (HTML is reduced to "
                     "headings/paragraphs; JSON and plain text pass through).",
      .parameters =
          json{{"type", "object"},
               {"properties",
                {{"url", {{"type", "string"}, {"description", "The http(s) URL to fetch"}}}}},
               {"required", {"url"}}},
      .name = "web_fetch",
      .executor = [context](const json& arguments) { return exec_web_fetch(context, arguments); },
  });
  return tools;
}

}  // namespace vorlik::agent::tools
