/*
 * Turns one question into a digest of sources, an appendix and an evidence block, returned as a
 * single string. Sub-agents, where the step may start them, finish first, one stage after another.
 * The angles are then searched side by side, their hits merged into one list of distinct
 * addresses, and those pages fetched side by side. The notes keep the order of that list. The
 * evidence block is measured before the rest, because the digest and then the appendix are cut to
 * the room it leaves. A blank question or a cancel comes back as text starting with "Error:".
 */
#include "agent/orchestrator/deep_research.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <cstdlib>
#include <ctime>
#include <set>

#include "core/http_client.hpp"
#include "core/log.hpp"
#include "core/regex.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "services/web/detached_join.hpp"
#include "services/web/readable.hpp"
#include "services/web/websearch_config.hpp"

namespace vorlik::agent::orchestrator {
namespace {

namespace web = services::web;

constexpr std::size_t kDefaultSourcesPerAngle = 4;
constexpr std::size_t kMaxSourcesPerAngle = 6;
// Budgets ending in Chars count Unicode scalars, while kLongSnippetBytes counts bytes, so the two
// kinds must not be mixed in one sum.
constexpr std::size_t kResultChars = 16'000;
constexpr std::size_t kVerifierNotesChars = 10'000;
constexpr std::size_t kSynthesisInputChars = 8'000;
constexpr std::size_t kNoteChars = 280;
constexpr std::size_t kLongSnippetBytes = 40;

std::string first_chars(std::string_view text, std::size_t count) {
  return std::string(prefix_within_scalars(text, count));
}

// Blank and non-string entries are skipped before the cap is tested, so they take no place: "a", "
// ", "bb" and 7 give the two angles "a" and "bb".
std::vector<std::string> research_angles(const json& arguments, std::string_view question) {
  std::vector<std::string> angles;
  if (arguments.is_object()) {
    if (const auto found = arguments.find("angles");
        found != arguments.end() && found->is_array()) {
      for (const json& angle : *found) {
        if (!angle.is_string()) continue;
        const std::string_view trimmed = trim(angle.get_ref<const std::string&>());
        if (trimmed.empty()) continue;
        angles.emplace_back(trimmed);
        if (angles.size() == kMaxResearchAngles) break;
      }
    }
  }
  if (angles.empty()) {
    angles = {std::string(question), fmt::format("{} market evidence data", question),
              fmt::format("{} alternatives reviews complaints", question)};
  }
  return angles;
}

// A missing, negative or non-integer value gives the default of 4, while other integers are pulled
// to the nearest bound: 0 becomes 1 and 10 becomes 6.
std::size_t sources_per_angle(const json& arguments) {
  if (!arguments.is_object()) return kDefaultSourcesPerAngle;
  const auto found = arguments.find("sources_per_angle");
  // The sign is tested before the cast below, where -1 would turn into a huge unsigned number and
  // clamp to the maximum.
  if (found == arguments.end() || !found->is_number_integer() || found->get<std::int64_t>() < 0)
    return kDefaultSourcesPerAngle;
  return std::clamp<std::size_t>(static_cast<std::size_t>(found->get<std::int64_t>()), 1,
                                 kMaxSourcesPerAngle);
}

json agent_request(std::string label, std::string task, std::string agent_name) {
  return json{{"label", std::move(label)},
              {"task", std::move(task)},
              {"agent_name", std::move(agent_name)}};
}

std::string spawn_once(const tools::ToolDefinition& spawn, json agents) {
  return tools::call_tool(spawn, json{{"agents", std::move(agents)}});
}

// Research of every angle, an adversarial check of its notes and a synthesis of both, one after
// another through the spawn_agent tool.
std::string sub_agent_appendix(const DeepResearchContext& context,
                               const std::vector<std::string>& angles) {
  // Calling an empty std::function throws, so this test must stay ahead of the call below.
  if (!context.spawn_tool) {
    return "\n## Sub-agent verification appendix\n\nSub-agent context was unavailable; direct "
           "bounded search and fetch verification was used.\n";
  }
  const tools::ToolDefinition spawn = context.spawn_tool();
  json research = json::array();
  for (std::size_t i = 0; i < angles.size(); ++i) {
    research.push_back(agent_request(
        fmt::format("Research angle {}", i + 1),
        fmt::format("Research this angle using web_search and web_fetch only. Do not call "
                    "deep_research. Return atomic claims with a URL beside every claim and "
                    "explicitly report blocked sources: {}",
                    angles[i]),
        "Market Research Agent"));
  }
  const std::string notes = spawn_once(spawn, std::move(research));
  const std::string verification = spawn_once(
      spawn, json::array({agent_request(
                 "Adversarial verifier",
                 fmt::format("Adversarially verify the load-bearing claims in these parallel "
                             "research notes. Use web_search/web_fetch only, do not call "
                             "deep_research, identify unsupported or contradictory claims, and "
                             "retain URLs.\n\n{}",
                             first_chars(notes, kVerifierNotesChars)),
                 "Risk Agent")}));
  // Notes and verification have the same limit, so long notes can't crowd out the verdict on them;
  // together they add at most 16,000 characters to the task.
  const std::string synthesis = spawn_once(
      spawn,
      json::array({agent_request(
          "Research synthesizer",
          fmt::format("Synthesize a concise cited digest from the search notes and adversarial "
                      "review below. Keep only supportable claims, retain a URL beside every "
                      "factual claim, expose contradictions and blocked coverage, and do not emit "
                      "evidence-json.\n\nSEARCH NOTES\n{}\n\nVERIFICATION\n{}",
                      first_chars(notes, kSynthesisInputChars),
                      first_chars(verification, kSynthesisInputChars)),
          "Market Research Agent")}));
  // Machine blocks written by the sub-agents are taken out, so they don't compete with the
  // evidence block that closes the result.
  return fmt::format("\n## Sub-agent synthesis\n\n{}\n\n## Adversarial verification\n\n{}",
                     strip_machine_blocks(synthesis), strip_machine_blocks(verification));
}

// The first page line long enough to say something, past the headings.
std::optional<std::string_view> telling_line(std::string_view text) {
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    const std::string_view line = trim(text.substr(0, newline));
    if (line.size() > kLongSnippetBytes - 1 && !line.starts_with('#')) return line;
    // The last line has no newline; without this exit npos + 1 would wrap to 0, nothing would be
    // removed and the loop would not end.
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
  return std::nullopt;
}

std::string utc_date() {
  return fmt::format("{:%Y-%m-%d}", fmt::gmtime(std::time(nullptr)));
}

// Confidence reaches "medium" when the page was read and more than one engine found it; a page
// that two engines found but that could not be fetched stays "low".
std::string evidence_block(const std::vector<SourceNote>& notes) {
  const std::string date = utc_date();
  json evidence = json::array();
  for (const SourceNote& note : notes) {
    evidence.push_back(
        json{{"claim", note.note},
             {"source_type", "web"},
             {"source", note.url},
             {"date", date},
             {"confidence", note.fetched && note.multi_engine ? "medium" : "low"},
             {"relevance",
              "Source accessibility was checked and multi-engine corroboration was used when "
              "available."},
             {"supports", json::array()},
             {"contradicts", json::array()}});
  }
  std::string text;
  // dump() throws on strings that are not valid UTF-8, which text taken from the web may hold. The
  // fallback keeps the block parseable but loses its entries.
  try {
    // Members in ascending order of their names, no white space.
    text = json{{"evidence", std::move(evidence)}, {"assumptions", json::array()}}.dump();
  } catch (const std::exception&) {
    text = R"({"evidence":[],"assumptions":[]})";
  }
  return fmt::format("\n```evidence-json\n{}\n```\n", text);
}

std::string digest_text(std::string_view question, std::size_t angle_count,
                        const std::vector<SourceNote>& notes) {
  std::string text =
      fmt::format("# Deep research digest\n\n**Question:** {}\n\n## Source notes\n", question);
  if (notes.empty()) {
    text +=
        "\nNo usable sources were returned. Treat this as an explicit coverage gap, not evidence "
        "of absence.\n";
  }
  // Counts the notes with a coverage gap, whether the fetch failed or the page gave no readable
  // text.
  std::size_t gaps = 0;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const SourceNote& note = notes[i];
    text += fmt::format("\n{}. **{}** \u2014 [{}]({})\n   {}\n", i + 1, note.title, note.url,
                        note.url, note.note);
    if (note.coverage_gap) {
      text += fmt::format("   **Coverage gap:** {}\n", *note.coverage_gap);
      ++gaps;
    }
  }
  text += fmt::format(
      "\n## Harness limits\n\nAngles run: {}/{}. Sources retained: {}/{}. Fetches capped at {}. "
      "Blocked or failed fetches: {}.\n",
      angle_count, kMaxResearchAngles, notes.size(), kMaxFetchedSources, kMaxFetchedSources, gaps);
  return text;
}

}  // namespace

std::string strip_machine_blocks(std::string_view text) {
  // Compiled once, on the first call. The dot has to match newlines because blocks span lines, and
  // the lazy .*? stops at the nearest closing fence, so prose between two blocks survives.
  static const Regex pattern = [] {
    auto compiled = Regex::compile(R"(```(?:evidence-json|vorlik-artifact)\s*.*?```)",
                                   RegexOptions{.dot_matches_new_line = true});
    if (!compiled) {
      log_plain_line("machine block regex");
      std::abort();
    }
    return std::move(*compiled);
  }();
  // If the replacement fails, the text is kept with its blocks rather than lost.
  auto stripped = pattern.replace_all(text, "");
  return std::string(trim(stripped ? *stripped : std::string(text)));
}

std::string cut_chars_with_marker(std::string_view text, std::size_t budget,
                                  std::string_view marker) {
  if (count_scalars(text) <= budget) return std::string(text);
  const std::size_t marker_chars = count_scalars(marker);
  // Comes before the subtraction below, which would wrap if the marker were longer than the
  // budget. A budget of 2 with "[cut]" gives "[c", and a budget of 0 gives an empty string.
  if (marker_chars >= budget) return first_chars(marker, budget);
  return first_chars(text, budget - marker_chars) + std::string(marker);
}

// A failed fetch or an empty page still gives a note: the search snippet stands in, or a sentence
// with the title when that is blank, and coverage_gap says what went wrong.
SourceNote build_source_note(const web::SearchHit& hit, PeerAddresses peers,
                             std::stop_token cancel) {
  SourceNote note{.title = hit.title, .url = hit.url, .multi_engine = hit.engines.size() > 1};
  const bool blank_snippet = trim(hit.snippet).empty();
  const auto page = web::fetch_readable(HTTP_CLIENT(), hit.url, peers, cancel);
  if (!page) {
    note.note =
        blank_snippet ? fmt::format("Source retrieval failed for {}.", hit.title) : hit.snippet;
    note.coverage_gap = "Fetch blocked or failed: " + page.error().message;
  } else if (trim(*page).empty()) {
    note.note = blank_snippet ? fmt::format("No readable content was available from {}.", hit.title)
                              : hit.snippet;
    note.coverage_gap = "Page returned no readable content.";
  } else {
    note.fetched = true;
    // A snippet of 40 bytes or more is taken whole. A shorter one gives way to the page's first
    // telling line, or to the title when no line qualifies, cut to 280 characters.
    if (trim(hit.snippet).size() >= kLongSnippetBytes) {
      note.note = hit.snippet;
    } else {
      note.note = first_chars(telling_line(*page).value_or(hit.title), kNoteChars);
    }
  }
  return note;
}

std::string exec_deep_research(const DeepResearchContext& context, const json& arguments) {
  // Arguments of another type are read as an empty object and end in the question error. It is a
  // named local because args may refer to it.
  const json empty = json::object();
  const json& args = arguments.is_object() ? arguments : empty;
  const auto question_member = args.find("question");
  const std::string question(question_member != args.end() && question_member->is_string()
                                 ? trim(question_member->get_ref<const std::string&>())
                                 : std::string_view());
  if (question.empty()) return "Error: question must not be empty";
  const auto angles = research_angles(args, question);
  const std::string appendix = sub_agent_appendix(context, angles);
  const std::size_t per_angle = sources_per_angle(args);
  const auto config = web::load_websearch_config(*context.web.db, context.web.db_path);

  std::vector<std::function<std::optional<web::SearchOutcome>(std::stop_token)>> searches;
  for (const std::string& angle : angles) {
    // Captures by value, so a search doesn't refer to this function's locals, even if it is still
    // running when a cancel returns from here.
    searches.emplace_back(
        [angle, per_angle, config, sites = context.web.sites](std::stop_token stop) {
          return web::metasearch(HTTP_CLIENT(), config, angle, per_angle, stop, sites);
        });
  }
  // A search that fails becomes an empty outcome, so it costs the hits of its own angle and not
  // the whole research.
  const auto outcomes = web::join_detached<std::optional<web::SearchOutcome>>(
      "web-research", std::move(searches), context.web.abort, no_deadline,
      [](const AppError&) { return std::optional<web::SearchOutcome>(); });
  if (outcomes.cancelled) return "Error: deep research aborted";

  std::vector<web::SearchHit> selected;
  // An address found by several angles is fetched once. Outcomes are walked in turn, so the early
  // ones fill the places first: with six new hits apiece, two of them use up all twelve.
  std::set<std::string> seen;
  for (const auto& outcome : outcomes.results) {
    if (!outcome || !*outcome) continue;
    for (const web::SearchHit& hit : (*outcome)->hits) {
      if (seen.insert(hit.url).second && selected.size() < kMaxFetchedSources)
        selected.push_back(hit);
    }
  }

  std::vector<std::function<SourceNote(std::stop_token)>> fetches;
  for (const web::SearchHit& hit : selected) {
    fetches.emplace_back([hit, peers = context.web.page_peers](std::stop_token stop) {
      return build_source_note(hit, peers, stop);
    });
  }
  auto fetched = web::join_detached<SourceNote>(
      "web-research", std::move(fetches), context.web.abort, no_deadline,
      [](const AppError& error) {
        return SourceNote{.note = "", .coverage_gap = "Fetch blocked or failed: " + error.message};
      });
  if (fetched.cancelled) return "Error: deep research aborted";
  std::vector<SourceNote> notes;
  for (std::size_t i = 0; i < selected.size(); ++i) {
    SourceNote note = std::move(*fetched.results[i]);
    // results[i] belongs to selected[i]. Title and address are set again because a note from the
    // error handler carries neither.
    note.title = selected[i].title;
    note.url = selected[i].url;
    notes.push_back(std::move(note));
  }

  // Built first because it is added whole: a cut would break its JSON. A block of 3,000 characters
  // leaves 13,000 for the digest.
  const std::string block = evidence_block(notes);
  const std::size_t block_chars = count_scalars(block);
  // The sizes are unsigned, so a block over the limit must give 0 and not wrap; the digest is then
  // empty and the block is returned alone.
  const std::size_t digest_budget = block_chars > kResultChars ? 0 : kResultChars - block_chars;
  std::string result = cut_chars_with_marker(digest_text(question, angles.size(), notes),
                                             digest_budget, "\n\u2026[source summary truncated]\n");
  const std::size_t used = count_scalars(result) + block_chars;
  // The appendix gets what the digest left, so it shrinks first and is dropped when no room
  // remains.
  if (used < kResultChars) {
    result += cut_chars_with_marker(appendix, kResultChars - used,
                                    "\n\u2026[verification appendix truncated]\n");
  }
  return result + block;
}

// The executor owns its context, so the tool doesn't depend on the caller's copy. The schema
// limits are applied again by research_angles and sources_per_angle, since arguments may ignore
// them.
tools::ToolDefinition deep_research_tool(DeepResearchContext context) {
  return tools::ToolDefinition{
      .description = fmt::format(
          "Run bounded multi-angle founder research with readable-page fetching, explicit "
          "coverage gaps, citations, and an evidence-json block. Maximum {} angles and {} fetched "
          "sources.",
          kMaxResearchAngles, kMaxFetchedSources),
      .parameters =
          json{{"type", "object"},
               {"properties",
                {{"question", {{"type", "string"}}},
                 {"angles",
                  {{"type", "array"},
                   {"items", {{"type", "string"}}},
                   {"maxItems", kMaxResearchAngles}}},
                 {"sources_per_angle",
                  {{"type", "integer"}, {"minimum", 1}, {"maximum", kMaxSourcesPerAngle}}}}},
               {"required", {"question"}}},
      .name = "deep_research",
      .executor = [context = std::move(context)](
                      const json& arguments) { return exec_deep_research(context, arguments); },
  };
}

}  // namespace vorlik::agent::orchestrator
