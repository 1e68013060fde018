/*
 * Asks model providers over HTTP which models they offer and reduces their differing JSON answers
 * to id lists or ChatGPT catalogue entries. list_provider_models resolves the configuration and
 * picks one of three listing routines by kind; these and list_chatgpt_catalogue all go through
 * fetch_json, which turns a failed request into nullopt. A fetched body without the expected array
 * gives an empty list instead, so a caller can tell a failed request from an answer without
 * models. The built-in ids are served separately and are not mixed into a listing here.
 */
#include "agent/providers/models/model_catalogues.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <unordered_set>

#include "agent/providers/api/provider_config.hpp"
#include "agent/providers/models/model_ids.hpp"
#include "core/http_client.hpp"
#include "core/json_read.hpp"
#include "core/text.hpp"
#include "core/url_text.hpp"
#include "core/wait.hpp"

namespace vorlik::agent {

namespace {

using records::ProviderKind;
using namespace std::string_view_literals;

// Bounds a whole listing: the Anthropic pages share one such deadline instead of getting 5 seconds
// each.
constexpr std::chrono::seconds kListingBound{5};
constexpr std::size_t kListingBodyCap = 2 * 1024 * 1024;
// Ends the paging even if the server keeps sending new cursors; after the 20th page the ids
// gathered so far are returned.
constexpr int kAnthropicPageLimit = 20;
constexpr std::string_view kChatgptClientVersion = "0.144.0";

constexpr std::array kOllamaDefaults = {
    "deepseek-v4-flash:cloud"sv,
    "deepseek-v4-pro:cloud"sv,
    "gemma4:31b-cloud"sv,
    "glm-5.1:cloud"sv,
    "glm-5.2:cloud"sv,
    "gpt-oss:120b-cloud"sv,
    "gpt-oss:20b-cloud"sv,
    "kimi-k2.5:cloud"sv,
    "kimi-k2.6:cloud"sv,
    "kimi-k2.7-code:cloud"sv,
    "minimax-m2.5:cloud"sv,
    "minimax-m2.7:cloud"sv,
    "minimax-m3:cloud"sv,
    "mistral-large-3:675b-cloud"sv,
    "nemotron-3-nano:30b-cloud"sv,
    "nemotron-3-super:cloud"sv,
    "nemotron-3-ultra:cloud"sv,
    "qwen3.5:397b-cloud"sv,
};
constexpr std::array kOpenrouterDefaults = {
    "anthropic/claude-opus-4.5"sv,
    "anthropic/claude-sonnet-4.5"sv,
    "deepseek/deepseek-chat-v3.1"sv,
    "google/gemini-2.5-pro"sv,
    "meta-llama/llama-4-maverick"sv,
    "mistralai/mistral-large-2512"sv,
    "moonshotai/kimi-k2"sv,
    "openai/gpt-5.1"sv,
    "openai/gpt-oss-120b"sv,
    "qwen/qwen3-coder"sv,
    "x-ai/grok-4.5"sv,
    "z-ai/glm-4.6"sv,
};
constexpr std::array kHuggingfaceDefaults = {
    "Qwen/Qwen3-235B-A22B-Instruct-2507"sv,
    "Qwen/Qwen3-Coder-480B-A35B-Instruct"sv,
    "deepseek-ai/DeepSeek-V3.1"sv,
    "meta-llama/Llama-4-Maverick-17B-128E-Instruct-FP8"sv,
    "moonshotai/Kimi-K2-Instruct"sv,
    "openai/gpt-oss-120b"sv,
    "openai/gpt-oss-20b"sv,
    "zai-org/GLM-4.6"sv,
};
constexpr std::array kCerebrasDefaults = {"gpt-oss-120b"sv, "gemma-4-31b"sv, "zai-glm-4.7"sv};
constexpr std::array kAnthropicDefaults = {"claude-fable-5"sv, "claude-opus-4-8"sv,
                                           "claude-sonnet-5"sv, "claude-haiku-4-5"sv};
constexpr std::array kOpenaiDefaults = {
    "gpt-5.5"sv,      "gpt-5.4"sv,     "gpt-5.4-mini"sv, "gpt-5.4-nano"sv, "gpt-5.2"sv,
    "gpt-5.1"sv,      "gpt-5"sv,       "gpt-5-mini"sv,   "gpt-5-nano"sv,   "gpt-4.1"sv,
    "gpt-4.1-mini"sv, "gpt-4o-mini"sv, "o3"sv,           "o4-mini"sv,
};
constexpr std::array kAzureDefaults = {
    "gpt-5.5"sv,      "gpt-5.4"sv,      "gpt-5.4-mini"sv, "gpt-5.4-nano"sv, "gpt-5.2"sv,
    "gpt-5.1"sv,      "gpt-5"sv,        "gpt-5-mini"sv,   "gpt-5-nano"sv,   "gpt-4.1"sv,
    "gpt-4.1-mini"sv, "gpt-4.1-nano"sv, "gpt-4o"sv,       "gpt-4o-mini"sv,  "gpt-oss-120b"sv,
    "gpt-oss-20b"sv,  "o3"sv,           "o3-mini"sv,      "o4-mini"sv,      "model-router"sv,
};
constexpr std::array kGrokDefaults = {"grok-4.5"sv, "grok-4.3"sv, "grok-build-0.1"sv};

// Matched anywhere in the id, not as whole words: "tts" drops "gpt-4o-mini-tts" as well as
// "tts-1".
constexpr std::array kOpenaiExclusions = {
    "audio"sv,     "realtime"sv,   "image"sv,  "tts"sv,    "transcribe"sv, "whisper"sv,
    "embedding"sv, "moderation"sv, "dall-e"sv, "search"sv, "instruct"sv,   "chat-latest"sv,
};

std::optional<std::string> text_member(const json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// An empty text counts as absent, so an empty id is not listed and an empty "last_id" ends the
// paging.
std::optional<std::string> non_empty_text(const json& object, std::string_view key) {
  auto text = text_member(object, key);
  if (text && text->empty()) return std::nullopt;
  return text;
}

// The result points into `object`, which must outlive it; keep the parsed body in a named variable
// while the array is in use.
const json* array_member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found != object.end() && found->is_array() ? &*found : nullptr;
}

// One GET within `deadline`: the JSON of a 2xx body of at most 2 MiB, else nothing.
std::optional<json> fetch_json(std::string url, std::vector<HttpHeader> headers,
                               Deadline deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return std::nullopt;
  HttpRequest request{.url = std::move(url), .headers = std::move(headers)};
  // Rounded up so that a remainder of 0.4 ms becomes a timeout of 1 ms, not 0.
  request.timeout = std::chrono::ceil<std::chrono::milliseconds>(left);
  auto response = HTTP_CLIENT().send(request, {}, deadline);
  if (!response || response->status() < 200 || response->status() > 299) return std::nullopt;
  std::string body;
  for (;;) {
    auto chunk = response->next_chunk({}, deadline);
    // Two levels of emptiness: no outer value is a failed read and discards the partial body,
    // while an empty inner value is the regular end.
    if (!chunk) return std::nullopt;
    if (!*chunk) break;
    body += **chunk;
    // Checked after each append, so memory use exceeds the cap by at most one chunk.
    if (body.size() > kListingBodyCap) return std::nullopt;
  }
  auto value = parse_json(body);
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::optional<std::vector<std::string>> openai_compatible_listing(const ProviderConfig& provider) {
  const auto body = fetch_json(join_base_url(provider.base_url, "/models"),
                               bearer_headers(provider.api_key), deadline_after(kListingBound));
  if (!body) return std::nullopt;
  const json* data = array_member(*body, "data");
  if (data == nullptr) return std::vector<std::string>{};
  std::vector<std::string> ids;
  for (const json& element : *data) {
    // Only these two kinds are filtered; the others that share this routine keep each non-empty
    // id.
    if (provider.provider == ProviderKind::openai && !keep_openai_model(element)) continue;
    if (provider.provider == ProviderKind::openrouter && !keep_openrouter_model(element)) continue;
    if (auto id = non_empty_text(element, "id")) ids.push_back(std::move(*id));
  }
  return sorted_model_ids(std::move(ids));
}

std::optional<std::vector<std::string>> ollama_listing(const ProviderConfig& provider) {
  if (!provider.api_key) return std::nullopt;
  const auto body = fetch_json(join_base_url(provider.base_url, "/api/tags"),
                               bearer_headers(provider.api_key), deadline_after(kListingBound));
  if (!body) return std::nullopt;
  const json* models = array_member(*body, "models");
  if (models == nullptr) return std::vector<std::string>{};
  std::vector<std::string> names;
  for (const json& element : *models) {
    auto name = text_member(element, "name");
    // "model" is read only when "name" is missing or not text; a name without the cloud suffix
    // drops the element whatever its "model" says.
    if (!name) name = text_member(element, "model");
    // The separator is part of the suffix: "glm-5.2:cloud" and "gpt-oss:20b-cloud" pass, a bare
    // "cloud" does not.
    if (name && (name->ends_with(":cloud") || name->ends_with("-cloud")))
      names.push_back(std::move(*name));
  }
  return sorted_model_ids(std::move(names));
}

std::optional<std::vector<std::string>> anthropic_listing(const ProviderConfig& provider) {
  if (!provider.api_key) return std::nullopt;
  const Deadline deadline = deadline_after(kListingBound);
  const std::string base = provider.base_url + "/v1/models?limit=1000";
  const std::vector<HttpHeader> headers = {{"x-api-key", *provider.api_key},
                                           {"anthropic-version", "2023-06-01"}};
  std::vector<std::string> ids;
  std::optional<std::string> cursor;
  for (int request = 0; request < kAnthropicPageLimit && Clock::now() < deadline; ++request) {
    // The cursor is text chosen by the server, so it is encoded before it goes into the query; a
    // space or "&" would otherwise break the URL.
    const auto page =
        fetch_json(cursor ? base + "&after_id=" + percent_encode_query_part(*cursor) : base,
                   headers, deadline);
    // One failed page discards the ids of the earlier pages, so a listing cut short by an error is
    // not taken for a full one.
    if (!page) return std::nullopt;
    if (const json* data = array_member(*page, "data")) {
      for (const json& element : *data) {
        auto id = non_empty_text(element, "id");
        // A prefix test, so suffixed variants such as "claude-opus-4-7-x" are left out too.
        if (id && !id->starts_with("claude-opus-4-7")) ids.push_back(std::move(*id));
      }
    }
    const auto more = page->is_object() ? page->find("has_more") : page->end();
    // Only a boolean true asks for another page; a missing value, 1 or "true" ends the paging.
    const bool has_more =
        page->is_object() && more != page->end() && more->is_boolean() && more->get<bool>();
    auto last = non_empty_text(*page, "last_id");
    // A repeated cursor would fetch the same page again. On the first page `cursor` is empty and
    // cannot equal `last`.
    if (!has_more || !last || last == cursor) break;
    cursor = std::move(last);
  }
  // The final sort is stable and ignores case, so this byte order settles its ties: "GPT-5" comes
  // before "gpt-5" whichever page listed it first. std::unique also needs equal ids side by side.
  std::ranges::sort(ids);
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return sorted_model_ids(std::move(ids));
}

// May return an entry whose id is empty after trimming; read_chatgpt_catalogue drops it.
std::optional<ChatgptCatalogEntry> catalogue_entry(const json& element) {
  if (element.is_string())
    return ChatgptCatalogEntry{std::string(trim(element.get<std::string>()))};
  if (!element.is_object()) return std::nullopt;
  // Only a text other than "list" hides a model; a missing or non-text visibility leaves it in. In
  // the same way, only an explicit false in "supported_in_api" excludes it.
  if (const auto visibility = text_member(element, "visibility");
      visibility && *visibility != "list")
    return std::nullopt;
  if (const auto api = element.find("supported_in_api");
      api != element.end() && api->is_boolean() && !api->get<bool>())
    return std::nullopt;
  const json* id = nullptr;
  // The first key present decides even if its value is no text, so {"slug":5,"id":"gpt-f"} is
  // skipped and not listed as "gpt-f".
  for (const std::string_view key : {"slug"sv, "id"sv, "model"sv, "name"sv}) {
    if (const auto found = element.find(key); found != element.end()) {
      id = &*found;
      break;
    }
  }
  if (id == nullptr || !id->is_string()) return std::nullopt;
  ChatgptCatalogEntry entry{std::string(trim(id->get<std::string>()))};
  if (const json* tiers = array_member(element, "service_tiers")) {
    for (const json& tier : *tiers) {
      const auto tier_id = text_member(tier, "id");
      // The first match in array order wins, and the tier's id is stored even when its name
      // matched: {"id":"flex","name":"Fast"} gives "flex".
      if (tier_id && (*tier_id == "priority" || text_member(tier, "name") == "Fast")) {
        entry.fast_tier = *tier_id;
        break;
      }
    }
  }
  return entry;
}

}  // namespace

// The spans view constants that live as long as the program, so callers may keep them. The switch
// has no default label, which lets the compiler warn about an unhandled new kind.
std::span<const std::string_view> default_model_ids(ProviderKind kind) {
  switch (kind) {
    case ProviderKind::ollama:
      return kOllamaDefaults;
    case ProviderKind::openrouter:
      return kOpenrouterDefaults;
    case ProviderKind::huggingface:
      return kHuggingfaceDefaults;
    case ProviderKind::cerebras:
      return kCerebrasDefaults;
    case ProviderKind::anthropic:
      return kAnthropicDefaults;
    case ProviderKind::openai:
      return kOpenaiDefaults;
    case ProviderKind::azure:
      return kAzureDefaults;
    case ProviderKind::grok:
      return kGrokDefaults;
    case ProviderKind::codex:
    case ProviderKind::chatgpt:
    case ProviderKind::claude:
      break;
  }
  return {};
}

// Case-sensitive: "gpt-" or an "o" followed by a digit makes the family, then an excluded word can
// still reject the id. "o3-mini" stays; "O3", "o" and "chatgpt-4o-latest" fail the first test,
// "gpt-5-search-api" the second.
bool keep_openai_model(const json& element) {
  const auto id = text_member(element, "id");
  if (!id) return false;
  const bool family = id->starts_with("gpt-") ||
                      (id->size() >= 2 && (*id)[0] == 'o' && (*id)[1] >= '0' && (*id)[1] <= '9');
  return family && std::ranges::none_of(kOpenaiExclusions, [&](std::string_view word) {
           return id->find(word) != std::string::npos;
         });
}

// An element without a "supported_parameters" array is dropped, not given the benefit of the
// doubt.
bool keep_openrouter_model(const json& element) {
  const json* parameters = array_member(element, "supported_parameters");
  return parameters != nullptr &&
         std::ranges::find(*parameters, json("tools")) != parameters->end();
}

std::optional<std::vector<std::string>> list_provider_models(
    ProviderKind kind, const settings::EffectiveSettings& settings) {
  const auto provider = provider_config(kind, settings);
  if (!provider) return std::nullopt;
  switch (kind) {
    case ProviderKind::openrouter:
    case ProviderKind::huggingface:
    case ProviderKind::cerebras:
    case ProviderKind::openai:
    case ProviderKind::grok:
      return openai_compatible_listing(*provider);
    case ProviderKind::ollama:
      return ollama_listing(*provider);
    case ProviderKind::anthropic:
      return anthropic_listing(*provider);
    case ProviderKind::azure:
    case ProviderKind::codex:
    case ProviderKind::chatgpt:
    case ProviderKind::claude:
      break;
  }
  return std::nullopt;
}

std::vector<ChatgptCatalogEntry> read_chatgpt_catalogue(const json& body) {
  std::vector<ChatgptCatalogEntry> entries;
  if (!body.is_object()) return entries;
  const json* list = nullptr;
  // A key whose value is not an array is passed over, so an object under "models" still lets
  // "data" be tried; an empty array ends the search.
  for (const std::string_view key : {"models"sv, "data"sv, "items"sv, "available_models"sv})
    if ((list = array_member(body, key)) != nullptr) break;
  if (list == nullptr) return entries;
  std::unordered_set<std::string> taken;
  for (const json& element : *list) {
    auto entry = catalogue_entry(element);
    // The id goes into `taken` before the entry is moved away. The first of two equal ids wins,
    // even if only the later one has a fast tier; entries rejected earlier do not claim their id.
    // The server's order is kept, unlike in the sorted id lists.
    if (!entry || entry->id.empty() || !taken.insert(entry->id).second) continue;
    entries.push_back(std::move(*entry));
  }
  return entries;
}

std::optional<std::vector<ChatgptCatalogEntry>> list_chatgpt_catalogue(
    const settings::EffectiveSettings& settings) {
  const auto account = provider_config(ProviderKind::chatgpt, settings);
  // Both values are dereferenced for the headers below, so a missing one must end the call here.
  if (!account || !account->api_key || !account->account_id) return std::nullopt;
  const auto body = fetch_json(
      fmt::format("{}/models?client_version={}", account->base_url, kChatgptClientVersion),
      chatgpt_account_headers(*account->api_key, *account->account_id),
      deadline_after(kListingBound));
  if (!body) return std::nullopt;
  return read_chatgpt_catalogue(*body);
}

}  // namespace vorlik::agent
