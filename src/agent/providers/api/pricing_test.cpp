/*
 * Checks the rate tables, the reading of both listing formats and the hourly download schedule.
 * Table cases compare computed prices with expected sums, while the catalogue cases talk to a
 * loopback server that counts requests and can be switched to failing. The current time is passed
 * in as an argument, so an hour of ageing is tested without waiting.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "agent/providers/api/price_catalogue.hpp"
#include "agent/providers/api/price_tables.hpp"
#include "agent/providers/api/step_pricing.hpp"
#include "support/loopback_http_server.hpp"

namespace vorlik::agent {
namespace {

using records::ProviderKind;

// The cached count comes last here although it stands between the other two in TokenUsage; it is a
// share of `input`, not an addition to it.
TokenUsage usage(double input, double output, std::optional<double> cached = std::nullopt) {
  return {.input_tokens = input, .cached_input_tokens = cached, .output_tokens = output};
}

// With a million tokens each way the expected cost is simply input rate plus output rate, as in
// 2.5 + 10.0 = 12.5 for gpt-4o.
const TokenUsage kMillionEach = usage(1e6, 1e6);

TEST(Pricing, TablesMatchTheirModelsAfterNormalising) {
  struct Case {
    std::optional<double> cost;
    std::optional<double> expected;
    const char* what;
  };
  // The three qwen3-coder-next rows probe the tier limits: exactly 32,000 tokens at 0.3 give
  // 0.0096, 100,000 at 0.5 give 0.05, and 200,000 at 0.8 give 0.16. All prices are computed while
  // this array is built, before the first check runs.
  const Case cases[] = {
      {price_step_usage(ProviderKind::openai, "", "gpt-4o-2024-08-06", kMillionEach), 12.5,
       "dated OpenAI snapshot"},
      {price_step_usage(ProviderKind::azure, "", " gpt-4o ", kMillionEach), 12.5, "azure"},
      {price_step_usage(ProviderKind::chatgpt, "", "gpt-5.6-sol", kMillionEach), 35.0, "chatgpt"},
      {openai_price("gpt-5.3-codex-spark", kMillionEach), 15.75, "codex prefix"},
      {openai_price("gpt-5.5", kMillionEach, "fast"), 87.5, "fast is priority"},
      {openai_price("gpt-5.4", usage(1e6, 0, 1e6), "flex"), 0.13, "flex cached rate"},
      {openai_price("gpt-5.2", kMillionEach, "priority"), 15.75, "priority falls back"},
      {openai_price("GPT-4o", kMillionEach), std::nullopt, "no lower-casing"},
      {price_step_usage(ProviderKind::anthropic, "", " Claude-Opus-4-8 ", kMillionEach), 30.0,
       "anthropic case"},
      {anthropic_price("claude-sonnet-4-5-20250929", kMillionEach), 18.0, "anthropic date"},
      {anthropic_price("claude-sonnet-4-5-2025092", kMillionEach), std::nullopt, "seven digits"},
      {ollama_cloud_price("gpt-oss:120b-cloud", kMillionEach), 0.18, "ollama -cloud"},
      {ollama_cloud_price("GLM-5.1:cloud", kMillionEach), 5.8, "ollama :cloud"},
      {ollama_cloud_price("qwen3-coder-next", usage(100'000, 0)), 0.05, "middle tier"},
      {ollama_cloud_price("qwen3-coder-next", usage(200'000, 0)), 0.16, "last tier"},
      {ollama_cloud_price("qwen3-coder-next", usage(32'000, 0)), 0.0096, "limit inclusive"},
      {xai_price("grok-4-latest", kMillionEach), 3.75, "xai -latest"},
      {xai_price("grok-4.20-beta", kMillionEach), 3.75, "grok-4.20 prefix"},
      {cerebras_price("Gemma-4-31B", usage(1e6, 0, 1e6)), 0.99, "cached at input rate"},
      {price_step_usage(ProviderKind::codex, "", "gpt-5.5", kMillionEach), std::nullopt, "cli"},
      {openai_price("gpt-5.5", usage(0, 0)), std::nullopt, "no tokens"},
      {openai_price("gpt-5.5", {}), std::nullopt, "no counts"},
      {openai_price("gpt-4o", usage(1000, 0, 1500)), 0.00125, "cached capped at input"},
      {openai_price("unknown-model", kMillionEach), std::nullopt, "unknown"},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message, since every row shares the same assertions.
    SCOPED_TRACE(c.what);
    // Fatal on a mismatch, so the dereferences below are reached only when both values exist.
    ASSERT_EQ(c.cost.has_value(), c.expected.has_value());
    if (c.cost) {
      EXPECT_NEAR(*c.cost, *c.expected, 1e-9);
    }
  }
}

TEST(Pricing, CataloguesKeepValidEntriesOnly) {
  // Three of the five entries must drop out: a negative price, a price that is not a number, and
  // an empty id. The first entry mixes string and numeric prices and has an unreadable cache
  // price, which must cost it only its cached rate.
  const auto openrouter = price_table_from_catalogue(
      CatalogueFormat::openrouter,
      {{{"id", "Vendor/Model-A"},
        {"pricing", {{"prompt", "0.000003"}, {"completion", 0.000015}, {"input_cache_read", "x"}}}},
       {{"id", "vendor/negative"}, {"pricing", {{"prompt", -1}, {"completion", 1}}}},
       {{"id", "vendor/text"}, {"pricing", {{"prompt", "free"}, {"completion", 1}}}},
       {{"id", ""}, {"pricing", {{"prompt", 1}, {"completion", 1}}}},
       {{"id", "vendor/cached"},
        {"pricing", {{"prompt", 1e-6}, {"completion", 2e-6}, {"input_cache_read", "1e-7"}}}}});
  ASSERT_EQ(openrouter.size(), 2u);
  EXPECT_NEAR(openrouter.at("vendor/model-a").input, 3.0, 1e-9);
  EXPECT_NEAR(openrouter.at("vendor/model-a").output, 15.0, 1e-9);
  EXPECT_FALSE(openrouter.at("vendor/model-a").cached_input);
  // "1e-7" per token is 0.1 per million, which also shows that exponent notation in strings is
  // read.
  EXPECT_NEAR(*openrouter.at("vendor/cached").cached_input, 0.1, 1e-9);

  // The order of providers matters: the first is not live and the last two are, so the plain id
  // must take its rates from the second.
  const auto huggingface = price_table_from_catalogue(
      CatalogueFormat::huggingface,
      {{{"id", "Org/M"},
        {"providers",
         {{{"provider", "Slow"}, {"status", "staging"}, {"pricing", {{"input", 9}, {"output", 9}}}},
          {{"provider", "Fast"}, {"status", "live"}, {"pricing", {{"input", 1}, {"output", 2}}}},
          {{"provider", "Later"},
           {"status", "live"},
           {"pricing", {{"input", 5}, {"output", 5}}}}}}}});
  EXPECT_EQ(huggingface.at("org/m"), (ModelRates{.input = 1, .output = 2}));
  // A provider that is not live can still be priced under its own name.
  EXPECT_EQ(huggingface.at("org/m:slow"), (ModelRates{.input = 9, .output = 9}));
  EXPECT_EQ(huggingface.at("org/m:later"), (ModelRates{.input = 5, .output = 5}));
}

// Every test gets a fresh server and its own PriceCatalogue instead of the process-wide one, so no
// table or fetch time carries over between tests.
class CatalogueServer : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.routes().Get("/api/v1/models", [this](const httplib::Request&, httplib::Response& res) {
      // Counted before the failure branch, so refused downloads show up in the count too.
      ++fetches_;
      if (failing_) {
        res.status = 503;
        return;
      }
      res.set_content(
          R"({"data":[{"id":"v/m","pricing":{"prompt":"0.000001","completion":"0.000002"}}]})",
          "application/json");
    });
    server_.start();
  }

  // The default model has upper-case letters and a trailing space to exercise the lookup's
  // normalising. The base address ends in "/", which must be dropped for the request to hit the
  // registered route.
  std::optional<double> price_at(Clock::time_point when, std::string_view model = "V/M ") {
    return catalogue_price(catalogue_, CatalogueFormat::openrouter, server_.url("/api/v1/"), model,
                           kMillionEach, when);
  }

  testing::LoopbackHttpServer server_;
  PriceCatalogue catalogue_;
  // Atomic because the server's handler uses these while the test thread reads and sets them.
  std::atomic<int> fetches_{0};
  std::atomic<bool> failing_{false};
};

TEST_F(CatalogueServer, IsFetchedOnceAnHourAndKeptWhenARefreshFails) {
  const auto start = Clock::now();
  using std::chrono::seconds;
  EXPECT_NEAR(*price_at(start), 3.0, 1e-9);
  EXPECT_NEAR(*price_at(start + seconds(3600)), 3.0, 1e-9);
  // A model missing from a fresh table must not cause another download.
  EXPECT_FALSE(price_at(start + seconds(3600), "v/unknown"));
  EXPECT_EQ(fetches_, 1);

  failing_ = true;
  // One second past the hour a refresh is tried and fails, and the old table still answers.
  EXPECT_NEAR(*price_at(start + seconds(3601)), 3.0, 1e-9);
  EXPECT_EQ(fetches_, 2);
  // The failed attempt at 3601 counts as the last one, so 7200 is only 3599 seconds later and no
  // third request goes out.
  EXPECT_NEAR(*price_at(start + seconds(7200)), 3.0, 1e-9);
  EXPECT_EQ(fetches_, 2);
}

TEST_F(CatalogueServer, AFirstDownloadThatFailsIsTriedAgainAtTheNextPricing) {
  failing_ = true;
  const auto start = Clock::now();
  EXPECT_FALSE(price_at(start));
  failing_ = false;
  // Only a second has passed, so it is the absent table that triggers this download, not its age.
  EXPECT_NEAR(*price_at(start + std::chrono::seconds(1)), 3.0, 1e-9);
  EXPECT_EQ(fetches_, 2);
}

TEST_F(CatalogueServer, AListingFailureNamesTheStatus) {
  failing_ = true;
  // Called directly because catalogue_price drops the error and returns only an empty price.
  const auto fetched = fetch_model_catalogue(server_.url("/api/v1"));
  EXPECT_EQ(fetched.error().message, "models listing failed: 503 Service Unavailable");
}

}  // namespace
}  // namespace vorlik::agent
