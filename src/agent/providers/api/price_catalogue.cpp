/*
 * Prices token usage from a provider's downloaded model listing. catalogue_price takes the
 * catalogue's lock, has the listing fetched and parsed when the last attempt has aged out or no
 * table exists, rebuilds the table through the per-format entry readers, and hands the matching
 * rates to cost_at. Entries without an id or usable prices are skipped one at a time, so a
 * malformed entry costs only itself. The two process-wide catalogues run through the same code but
 * each has its own mutex and table.
 */
#include "agent/providers/api/price_catalogue.hpp"

#include <fmt/core.h>

#include <charconv>
#include <chrono>
#include <cmath>

#include "agent/providers/api/provider_config.hpp"
#include "core/http_client.hpp"
#include "core/http_status.hpp"
#include "core/json_read.hpp"
#include "core/text.hpp"

namespace vorlik::agent {
namespace {

constexpr auto kFreshFor = std::chrono::seconds(3600);
constexpr auto kFetchBound = std::chrono::seconds(5);
// Listings run to a few megabytes; anything far beyond is not a price list.
constexpr std::size_t kListingMaxBytes = 64u << 20;

// A JSON number, or a string that reads as one; finite and not negative.
std::optional<double> price_number(const json* value) {
  // Null is accepted so that the result of member() can be passed straight in.
  if (value == nullptr) return std::nullopt;
  double number = 0;
  if (value->is_number()) {
    number = value->get<double>();
  } else if (value->is_string()) {
    const std::string& text = value->get_ref<const std::string&>();
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole string must be consumed, so "1.5 USD" is refused instead of being read as 1.5.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  // from_chars accepts "inf" and "nan", so a string can reach this point without being a finite
  // number.
  if (!std::isfinite(number) || number < 0) return std::nullopt;
  return number;
}

// The pointer refers into `object` and is valid only while that object lives unchanged.
const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::string lower_id(const json& entry) {
  const json* id = member(entry, "id");
  if (id == nullptr || !id->is_string()) return {};
  return to_lower(id->get_ref<const std::string&>());
}

void add_openrouter_entry(std::map<std::string, ModelRates>& table, const json& entry) {
  const std::string id = lower_id(entry);
  if (id.empty()) return;
  const json* pricing = member(entry, "pricing");
  if (pricing == nullptr) return;
  const auto prompt = price_number(member(*pricing, "prompt"));
  const auto completion = price_number(member(*pricing, "completion"));
  if (!prompt || !completion) return;
  const auto cached = price_number(member(*pricing, "input_cache_read"));
  // Listed prices are per token and the table holds them per million, so "0.000003" becomes 3.0.
  // An unreadable cache price leaves the rate empty and keeps the model; a repeated id overwrites
  // the earlier entry.
  table[id] = ModelRates{.cached_input = cached ? std::optional(*cached * 1e6) : std::nullopt,
                         .input = *prompt * 1e6,
                         .output = *completion * 1e6};
}

void add_huggingface_entry(std::map<std::string, ModelRates>& table, const json& entry) {
  const std::string id = lower_id(entry);
  const json* providers = member(entry, "providers");
  if (id.empty() || providers == nullptr || !providers->is_array()) return;
  for (const json& provider : *providers) {
    const json* pricing = member(provider, "pricing");
    if (pricing == nullptr) continue;
    const auto input = price_number(member(*pricing, "input"));
    const auto output = price_number(member(*pricing, "output"));
    if (!input || !output) continue;
    const ModelRates rates{.input = *input, .output = *output};
    // Each priced provider with a name gets its own key, such as "org/m:fast", whatever its
    // status.
    if (const json* name = member(provider, "provider"); name != nullptr && name->is_string())
      table[fmt::format("{}:{}", id, to_lower(name->get_ref<const std::string&>()))] = rates;
    const json* status = member(provider, "status");
    // try_emplace keeps the first live provider under the plain id: after live offers of 1/2 and
    // then 5/5 it still holds 1/2.
    if (status != nullptr && *status == "live") table.try_emplace(id, rates);
  }
}

// The catalogue is another server's answer: its failures are a bad gateway's.
std::unexpected<AppError> listing_failure(std::string message) {
  return fail(502, std::move(message));
}

Result<std::string> read_listing_body(HttpResponse& response) {
  std::string body;
  for (;;) {
    auto chunk = response.next_chunk({});
    if (!chunk) return listing_failure(std::move(chunk).error().message);
    // An empty optional inside a successful result marks the end of the body.
    if (!*chunk) return body;
    // Tested before appending, so the body never grows past the limit; exactly the limit is still
    // accepted.
    if (body.size() + (*chunk)->size() > kListingMaxBytes)
      return listing_failure(fmt::format("models listing exceeded {} bytes", kListingMaxBytes));
    body += **chunk;
  }
}

}  // namespace

PriceCatalogue& openrouter_catalogue() {
  // Initialised once even under concurrent first calls, and returned by reference because the
  // mutex makes the struct uncopyable.
  static PriceCatalogue catalogue;
  return catalogue;
}

PriceCatalogue& huggingface_catalogue() {
  static PriceCatalogue catalogue;
  return catalogue;
}

Result<std::vector<json>> fetch_model_catalogue(std::string_view base_url) {
  const HttpRequest request{
      .url = join_base_url(base_url, "/models"),
      .timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kFetchBound),
  };
  auto response = HTTP_CLIENT().send(request, {});
  if (!response) return listing_failure(std::move(response).error().message);
  const std::uint16_t status = response->status();
  if (status < 200 || status > 299)
    return listing_failure(fmt::format("models listing failed: {}", http_status_text(status)));
  const std::string body = TRY(read_listing_body(*response));
  const auto parsed = parse_json<json>(body);
  if (!parsed) return listing_failure(json_error_text(parsed.error()));
  const json* data = member(*parsed, "data");
  // A listing without a "data" array counts as an empty success, not a failure.
  if (data == nullptr || !data->is_array()) return std::vector<json>{};
  return data->get<std::vector<json>>();
}

std::map<std::string, ModelRates> price_table_from_catalogue(CatalogueFormat format,
                                                             const std::vector<json>& models) {
  std::map<std::string, ModelRates> table;
  for (const json& entry : models) {
    if (format == CatalogueFormat::openrouter) {
      add_openrouter_entry(table, entry);
    } else {
      add_huggingface_entry(table, entry);
    }
  }
  return table;
}

std::optional<double> catalogue_price(PriceCatalogue& catalogue, CatalogueFormat format,
                                      std::string_view base_url, std::string_view model,
                                      const TokenUsage& usage, Clock::time_point now) {
  std::lock_guard lock(catalogue.mutex);
  // The bound is inclusive: an attempt 3600 seconds old is still fresh, one 3601 seconds old is
  // not.
  const bool fresh = catalogue.fetched_at && now - *catalogue.fetched_at <= kFreshFor;
  // Without a table the age does not matter, so a failed first download is retried at the next
  // call.
  if (!fresh || !catalogue.table) {
    if (auto models = fetch_model_catalogue(base_url))
      catalogue.table = price_table_from_catalogue(format, *models);
    // Stamped after failures too, which stops an unreachable server from being asked at every
    // pricing while an old table exists.
    catalogue.fetched_at = now;
  }
  if (!catalogue.table) return std::nullopt;
  // The keys were lower-cased by lower_id, so the lookup must fold case as well: " V/M" finds
  // "v/m".
  const auto found = catalogue.table->find(to_lower(trim(model)));
  if (found == catalogue.table->end()) return std::nullopt;
  return cost_at(found->second, usage);
}

}  // namespace vorlik::agent
