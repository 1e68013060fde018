/*
 * Queries the two JSON search services and turns their replies into ranked hits. Each search
 * builds its request from the options, passes it to fetch_json with a rule for refusing statuses,
 * then decodes the parsed JSON through record readers into EngineHit values that read_hits
 * numbers. Inside the decoders errors travel upward through TRY as JSON errors; the search
 * functions turn them into one 502 failure with a "bad JSON: " text. One bad record therefore
 * costs the whole reply, while absent optional parts only leave empty text or an empty list.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "core/json_read.hpp"
#include "core/text.hpp"
#include "services/web/engines.hpp"

namespace vorlik::services::web {
namespace {

// Sends the request and reads the body of a reply whose status `refusal` lets through; the body
// of a refused reply is never read.
template <typename Refusal>
Result<json> fetch_json(const EngineContext& context, const EngineRequest& request,
                        std::stop_token cancel, Refusal&& refusal) {
  auto response = send_engine_request(context, request, cancel);
  if (!response) return std::unexpected(response.error());
  // Judging the status first keeps the refusal's text from being lost behind a body error: a 403
  // with three million bytes still says that the key was rejected, not that the body was too long.
  if (auto refused = refusal(response->status())) return fail(502, *refused);
  const auto body = read_body_capped(*response, kEngineBodyLimit, cancel);
  if (!body) return std::unexpected(body.error());
  auto parsed = parse_json_strict<json>(*body);
  if (!parsed) return fail(502, "bad JSON: " + json_error_text(parsed.error()));
  // `*parsed` is an lvalue, so without the move the whole JSON tree would be copied into the
  // result.
  return std::move(*parsed);
}

std::optional<std::string> status_refusal(std::uint16_t status) {
  // Both ends of the range pass; 199 and 300 are refused, the latter as "HTTP 300".
  if (status >= 200 && status <= 299) return std::nullopt;
  return fmt::format("HTTP {}", status);
}

// Reads `value` as a list of records with `read`, the whole reply failing on one bad record.
template <typename Read>
JsonResult<std::vector<EngineHit>> read_hits(const json& list, Read&& read) {
  // Indexing by number needs an array, which both callers have checked before they come here.
  std::vector<EngineHit> hits;
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto hit = read(list[i]);
    // The error gets the zero-based index, so a bad third record is reported with 2, although its
    // rank would have been 3.
    if (!hit) return std::unexpected(at_json_index(std::move(hit).error(), i));
    // No record is ever skipped, so place plus one gives ranks without gaps.
    hit->position = static_cast<std::uint32_t>(i + 1);
    hits.push_back(std::move(*hit));
  }
  return hits;
}

JsonResult<std::string> optional_text(JsonRecordReader<json>& record, std::string_view key) {
  auto text = TRY(record.optional(key, read_json_string));
  // An absent key and an explicit null both end as empty text; a value of another type is still an
  // error.
  return text.value_or("");
}

JsonResult<std::vector<EngineHit>> brave_api_hits(const json& reply) {
  auto response = TRY(JsonRecordReader<json>::open(reply, "struct ApiResponse", 1));
  // The reader for the inner object lives only inside this lambda, so the checked array is handed
  // out as a value of its own.
  const auto web = TRY(response.optional("web", [](const json& value) -> JsonResult<json> {
    auto results = TRY(JsonRecordReader<json>::open(value, "struct WebResults", 1));
    auto list = TRY(results.or_default(
        "results",
        [](const json& v) -> JsonResult<json> {
          if (!v.is_array()) return std::unexpected(invalid_type_error(v, "a sequence"));
          return v;
        },
        json::array()));
    // finish can still fail, so the list is returned only after it has passed.
    TRY(results.finish());
    return list;
  }));
  TRY(response.finish());
  // A reply without web results is a valid answer with no hits, not a failure.
  if (!web) return std::vector<EngineHit>{};
  return read_hits(*web, [](const json& value) -> JsonResult<EngineHit> {
    auto result = TRY(JsonRecordReader<json>::open(value, "struct WebResult", 3));
    EngineHit hit;
    hit.url = TRY(result.required("url", read_json_string));
    hit.title = TRY(result.required("title", read_json_string));
    // The description is passed on as received, tags included: "<b>x</b>" stays "<b>x</b>", unlike
    // a Wikipedia excerpt.
    hit.snippet = TRY(optional_text(result, "description"));
    TRY(result.finish());
    return hit;
  });
}

// Markup dropped ("<" opens a tag, ">" closes it), white space collapsed; entities stay.
std::string strip_markup(std::string_view text) {
  std::string out;
  bool in_tag = false;
  for (const char c : text) {
    if (c == '<') {
      in_tag = true;
    } else if (c == '>') {
      in_tag = false;
    } else if (!in_tag) {
      out += c;
    }
  }
  // Collapsing has to come after the tags are gone, because dropping one can bring two spaces
  // together: "a <i> b" first becomes "a" and "b" with two spaces between them.
  return collapse_white_space(out);
}

// The site of one language edition; a language part that cannot stand in a host name is
// refused before it can change where the request goes.
std::optional<std::string> wikipedia_site(const EngineSites& sites,
                                          const std::optional<std::string>& locale) {
  // The view points into the caller's locale, which outlives this call.
  std::string_view language = locale ? language_part(*locale) : std::string_view();
  // Covers both no locale and a locale with nothing before its dash, such as "-x".
  if (language.empty()) language = "en";
  // Taking unsigned char matters: isalnum is undefined for negative values, which bytes above 127
  // would be where char is signed. With "x/evil.test#" let through, the host would end at the
  // slash and be just "x".
  if (!std::ranges::all_of(language, [](unsigned char c) { return std::isalnum(c) != 0; }))
    return std::nullopt;
  return fmt::format("{}://{}.{}", sites.wikipedia_scheme, language, sites.wikipedia_domain);
}

}  // namespace

EngineRequest brave_api_request(const EngineSites& sites, const SearchOptions& options,
                                std::string_view key) {
  // No User-Agent is set here, so the client's own goes out instead of a browser's.
  EngineRequest request{
      .address = sites.brave_api + "/res/v1/web/search",
      .pairs = {{"q", options.query},
                {"count", "20"},
                {"safesearch", std::string(wire_name(options.safesearch))}},
      .headers = {{"X-Subscription-Token", std::string(key)}, {"Accept", "application/json"}}};
  if (options.locale) {
    // "pt-br" adds country=BR; "fr" has no region, so the pair is left out altogether.
    if (const auto region = region_part(*options.locale))
      request.pairs.emplace_back("country", to_upper(*region));
  }
  return request;
}

std::optional<EngineRequest> wikipedia_request(const EngineSites& sites,
                                               const SearchOptions& options) {
  const auto site = wikipedia_site(sites, options.locale);
  if (!site) return std::nullopt;
  // The edition in the host name already fixes the language, so no language header is added.
  return EngineRequest{.address = *site + "/w/rest.php/v1/search/page",
                       .pairs = {{"q", options.query}, {"limit", "3"}},
                       .headers = {{"User-Agent", std::string(user_agent_for(options.query))}}};
}

EngineResult search_brave_api(const EngineContext& context, const SearchOptions& options,
                              std::stop_token cancel) {
  const EngineRequest request =
      brave_api_request(context.sites, options, context.brave_api_key.value_or(""));
  // The special statuses must be tested before status_refusal, which would report them as plain
  // "HTTP 401" or "HTTP 429". Each return spells out the optional type because a lambda's deduced
  // return types have to agree.
  const auto reply = fetch_json(context, request, cancel, [](std::uint16_t status) {
    if (status == 401 || status == 403) return std::optional<std::string>("API key rejected");
    if (status == 429) return std::optional<std::string>("API rate limit exceeded");
    return status_refusal(status);
  });
  if (!reply) return std::unexpected(reply.error());
  auto hits = brave_api_hits(*reply);
  if (!hits) return fail(502, "bad JSON: " + json_error_text(hits.error()));
  return std::move(*hits);
}

EngineResult search_wikipedia(const EngineContext& context, const SearchOptions& options,
                              std::stop_token cancel) {
  const auto request = wikipedia_request(context.sites, options);
  // This is a 400, not a 502, because the locale is at fault and nothing has been sent.
  if (!request) return fail(400, "request failed: invalid URL");
  const std::string site = request->address.substr(0, request->address.find("/w/rest.php"));
  const auto reply = fetch_json(context, *request, cancel, status_refusal);
  if (!reply) return std::unexpected(reply.error());

  // The lambda is called on the spot, so a failing TRY leaves only the lambda and the error gets
  // its prefix in one place below.
  const auto pages = [&]() -> JsonResult<std::vector<EngineHit>> {
    auto response = TRY(JsonRecordReader<json>::open(*reply, "struct ApiResponse", 1));
    // Unlike the web part of the other service, this list is required: "{}" fails with a missing
    // field.
    const json list = TRY(response.required("pages", [](const json& v) -> JsonResult<json> {
      if (!v.is_array()) return std::unexpected(invalid_type_error(v, "a sequence"));
      return v;
    }));
    TRY(response.finish());
    return read_hits(list, [&](const json& value) -> JsonResult<EngineHit> {
      auto page = TRY(JsonRecordReader<json>::open(value, "struct Page", 4));
      const std::string key = TRY(page.required("key", read_json_string));
      EngineHit hit;
      hit.title = TRY(page.required("title", read_json_string));
      const auto excerpt = TRY(page.optional("excerpt", read_json_string));
      const std::string description = TRY(optional_text(page, "description"));
      TRY(page.finish());
      hit.url = site + "/wiki/" + key;
      hit.snippet = excerpt ? strip_markup(*excerpt) : std::string();
      // The test comes after stripping, so an excerpt of bare tags such as "<b></b>" also falls
      // back to the description.
      if (hit.snippet.empty()) hit.snippet = description;
      return hit;
    });
  }();
  if (!pages) return fail(502, "bad JSON: " + json_error_text(pages.error()));
  std::vector<EngineHit> hits = std::move(*pages);
  // Holds the result to three even when the server ignores the limit pair. The cut follows
  // decoding, so a bad fourth record still fails the reply, and the ranks left are 1 to 3.
  if (hits.size() > 3) hits.resize(3);
  return hits;
}

}  // namespace vorlik::services::web
