/*
 * Checks the sorting, filters and catalogue reader on literal data, and the listings against an
 * HTTP server on the loopback interface. The listing tests register their routes, start the
 * server, point a provider's base URL at it and then compare both the returned ids and the
 * recorded requests. That way headers, paging, failed statuses and requests that must not be sent
 * are covered without a real provider.
 */
#include "agent/providers/models/model_catalogues.hpp"

#include <gtest/gtest.h>

#include "agent/providers/models/model_ids.hpp"
#include "support/loopback_http_server.hpp"

namespace vorlik::agent {
namespace {

using records::ProviderKind;
using vorlik::testing::LoopbackHttpServer;
using Ids = std::vector<std::string>;

// Gives "" for an absent header as well as an empty one, and compares the name with exact case.
std::string header(const vorlik::testing::RecordedRequest& request, std::string_view name) {
  for (const auto& [key, value] : request.headers)
    if (key == name) return value;
  return {};
}

TEST(ModelIds, SortNaturallyWithoutRegardToCaseAndKeepTies) {
  Ids ids = {"gpt-5.10", "GPT-5.2", "gpt-5", "gpt-5-mini", "gpt-4.1", "a01", "a1", "a0"};
  sort_model_ids(ids);
  // Digit runs compare as numbers, so 5.2 comes before 5.10; "a01" and "a1" tie and keep their
  // input order.
  EXPECT_EQ(ids, (Ids{"a0", "a01", "a1", "gpt-4.1", "gpt-5", "gpt-5-mini", "GPT-5.2", "gpt-5.10"}));
  // An unsigned 128-bit number has at most 39 digits, so both runs saturate to the same value and
  // neither id is less.
  EXPECT_FALSE(model_id_less("x" + std::string(60, '9'), "x" + std::string(70, '9')));
  EXPECT_EQ(dedup_model_ids({"b", "", "a", "b"}), (Ids{"b", "a"}));
}

TEST(ModelCatalogues, OpenaiAndOpenrouterFiltersKeepOnlyChatModels) {
  Ids kept;
  // The rejected ids fail for different reasons: an excluded word, a foreign prefix, a capital
  // "O", or no digit after the "o".
  for (const char* id :
       {"gpt-4o-audio-preview", "gpt-4o-realtime", "o1", "o3-mini", "gpt-5-search-api",
        "text-embedding-3-large", "chatgpt-4o-latest", "gpt-5.2-chat-latest", "O3", "o"})
    if (keep_openai_model(json{{"id", id}})) kept.push_back(id);
  EXPECT_EQ(kept, (Ids{"o1", "o3-mini"}));

  EXPECT_TRUE(keep_openrouter_model(json::parse(R"({"supported_parameters":["x","tools"]})")));
  EXPECT_FALSE(keep_openrouter_model(json::parse(R"({"supported_parameters":["x"]})")));
  EXPECT_FALSE(keep_openrouter_model(json::parse(R"({"id":"m"})")));
}

TEST(ModelCatalogues, ListingsAskWithTheKeyAndReadTheirOwnShapes) {
  LoopbackHttpServer server;
  server.routes().Get("/v1/models", [](const httplib::Request&, httplib::Response& res) {
    // Only three elements are usable; the others have a foreign family, an empty or numeric id, or
    // are no object at all.
    res.set_content(R"({"data":[{"id":"gpt-5.10"},{"id":"o1"},{"id":"tts-1"},{"id":"gpt-5.2"},
                     {"id":""},{"id":5},"gpt-9"]})",
                    "application/json");
  });
  server.routes().Get("/api/tags", [](const httplib::Request&, httplib::Response& res) {
    // "cloud" lacks the separator before the suffix, and the last element has only "model", which
    // exercises the fallback.
    res.set_content(R"({"models":[{"name":"llama3:8b"},{"name":"cloud"},
                     {"name":"qwen3:480b-cloud"},{"model":"glm-4.6:cloud"}]})",
                    "application/json");
  });
  server.routes().Get("/broken/models",
                      [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
  server.start();
  settings::EffectiveSettings settings;
  settings.providers[ProviderKind::openai] = {.base_url = server.url("/v1/"), .api_key = "sk-o"};
  settings.providers[ProviderKind::ollama] = {.base_url = server.url(""), .api_key = "ol"};
  settings.providers[ProviderKind::grok] = {.base_url = server.url("/broken"), .api_key = "xai"};

  EXPECT_EQ(list_provider_models(ProviderKind::openai, settings),
            (Ids{"gpt-5.2", "gpt-5.10", "o1"}));
  EXPECT_EQ(list_provider_models(ProviderKind::ollama, settings),
            (Ids{"glm-4.6:cloud", "qwen3:480b-cloud"}));
  EXPECT_EQ(list_provider_models(ProviderKind::grok, settings), std::nullopt);
  EXPECT_EQ(list_provider_models(ProviderKind::azure, settings), std::nullopt);
  const auto requests = server.requests();
  // One request each for openai, ollama and grok; azure must return without sending one.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(header(requests[0], "Authorization"), "Bearer sk-o");
  EXPECT_EQ(header(requests[1], "Authorization"), "Bearer ol");

  settings.providers[ProviderKind::ollama].api_key.reset();
  EXPECT_EQ(list_provider_models(ProviderKind::ollama, settings), std::nullopt);
  // The count stays at 3: without a key the ollama listing ends before any request.
  EXPECT_EQ(server.requests().size(), 3u);
}

// Anthropic pages: the cursor leads from page to page; a page may fail.
struct AnthropicPages {
  LoopbackHttpServer server;
  bool second_fails = false;
  std::string second_last_id = "b";

  AnthropicPages() {
    // The handler reads the fields through `this` when a request arrives, so a test may change
    // them after construction but must do so before list(), and the object must stay where it is.
    server.routes().Get("/v1/models", [this](const httplib::Request& req, httplib::Response& res) {
      if (!req.has_param("after_id")) {
        // The space in the cursor means that the next request's query has to be encoded.
        res.set_content(
            R"({"data":[{"id":"claude-opus-4-7-x"},{"id":"claude-b"}],"has_more":true,"last_id":"a b"})",
            "application/json");
      } else if (second_fails) {
        res.status = 500;
      } else {
        res.set_content(
            R"({"data":[{"id":"claude-a"},{"id":"claude-b"}],"has_more":true,"last_id":")" +
                second_last_id + R"("})",
            "application/json");
      }
    });
    server.start();
  }

  std::optional<Ids> list() {
    settings::EffectiveSettings settings;
    settings.providers[ProviderKind::anthropic] = {.base_url = server.url("/v1/"),
                                                   .api_key = "sk-ant"};
    return list_provider_models(ProviderKind::anthropic, settings);
  }
};

TEST(ModelCatalogues, AnthropicPagesUntilDoneAndAFailedPageSpoilsAll) {
  AnthropicPages pages;
  pages.second_last_id = "a b";  // the same cursor again ends the paging
  // "claude-b" is on both pages but listed once, and "claude-opus-4-7-x" is filtered out.
  EXPECT_EQ(pages.list(), (Ids{"claude-a", "claude-b"}));
  const auto requests = pages.server.requests();
  // The second page still says has_more, so only the repeated cursor can stop a third request.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(header(requests[1], "x-api-key"), "sk-ant");
  EXPECT_EQ(header(requests[1], "anthropic-version"), "2023-06-01");
  EXPECT_EQ(header(requests[1], "Authorization"), "");

  AnthropicPages failing;
  failing.second_fails = true;
  // The first page did deliver "claude-b", yet no partial list may come back.
  EXPECT_EQ(failing.list(), std::nullopt);
}

TEST(ModelCatalogues, ChatgptCatalogueEntries) {
  // "models" holds an object here, so the reader must move on to "data". Of its elements, the
  // second "gpt-d" is a duplicate, the numeric slug blocks "gpt-f", and the blank name trims to
  // nothing.
  const json body = json::parse(R"({"models":{"not":"a list"},"data":[
      " gpt-a ",
      {"slug":"gpt-b","visibility":"hidden"},
      {"slug":"gpt-c","supported_in_api":false},
      {"slug":"gpt-d","service_tiers":[{"id":"default"},{"id":"flex","name":"Fast"}]},
      {"slug":"gpt-d"},
      {"id":"gpt-e","visibility":"list","service_tiers":[{"id":"priority"}]},
      {"slug":5,"id":"gpt-f"},
      {"name":"  "}]})");
  EXPECT_EQ(
      read_chatgpt_catalogue(body),
      (std::vector<ChatgptCatalogEntry>{{"gpt-a"}, {"gpt-d", "flex"}, {"gpt-e", "priority"}}));
  // A bare array at the top level is not searched for models.
  EXPECT_TRUE(read_chatgpt_catalogue(json::array()).empty());
}

}  // namespace
}  // namespace vorlik::agent
