/*
 * Runs the update decision and the manifest cache against a real TLS server on loopback and a
 * staged manifest on disk. The fixture sets the running build to 40 and the site's to 41, so the
 * site has something newer until a test changes that. The server's record of requests shows
 * whether the site was asked, which the returned value alone cannot tell. Tests that need an hour
 * to pass hand in their own time instead of waiting.
 */
#include "services/updates/update_check.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/loopback_http_server.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::services {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kRunning = 40;
constexpr std::string_view kManifestPath = "/downloads/latest.json";

std::string manifest_text(std::uint64_t build_id, std::string_view url = "https://x/a.tar.gz") {
  return R"({"version":"2.0","buildId":)" + std::to_string(build_id) +
         R"(,"builtAt":"2026-03-01","url":")" + std::string(url) + "\"}";
}

// An installed build beside a download site on loopback TLS that only this test trusts.
struct UpdateCheck : ::testing::Test {
  // The order of these members matters, as they are built from top to bottom: the certificate is
  // written into `dir`, and the server is started up with `tls`.
  vorlik::testing::ScratchDir dir;
  vorlik::testing::TlsFiles tls = vorlik::testing::make_loopback_certificate(dir.path());
  vorlik::testing::LoopbackHttpServer site{tls};
  std::string site_body = manifest_text(kRunning + 1);
  ManifestCache cache;
  UpdateContext context;

  UpdateCheck() {
    // The body is read anew at each request, so a test can change the site's answer while the
    // server runs.
    site.routes().Get(std::string(kManifestPath), [this](const auto&, auto& response) {
      response.set_content(site_body, "application/json");
    });
    site.start();
    context.bundle = dir / "lib" / "Vorlik.app";
    context.db_path = dir / "data" / "vorlik.db";
    context.build_id = kRunning;
    context.client = make_http_client({.ca_file = tls.certificate.string()}).value();
    context.source.manifest_url = site.url(kManifestPath);
    context.cache = &cache;
    // stage() relies on this folder: an ofstream creates no missing folders and would fail without
    // a word.
    fs::create_directories(dir / "data" / "updates");
  }

  void stage(std::string_view text) {
    std::ofstream(dir / "data" / "updates" / "latest.json") << text;
  }
  std::size_t site_requests() const { return site.requests().size(); }
};

TEST_F(UpdateCheck, ADevelopmentRunOffersNothing) {
  // The staged build 45 and the site's 41 are both newer, so only the missing bundle can explain
  // an empty answer.
  stage(manifest_text(kRunning + 5));
  context.bundle.reset();
  EXPECT_EQ(check_for_update(context).value(), std::nullopt);
  EXPECT_EQ(site_requests(), 0u);
}

TEST_F(UpdateCheck, ANewerStagedBuildWinsWithoutAskingTheSite) {
  // Staged manifest and site both offer build 41; the version 3.1 against the site's 2.0 tells
  // which one answered.
  stage(R"({"version":"3.1","buildId":41,"builtAt":"2026-04-01"})");
  EXPECT_EQ(check_for_update(context).value(), std::optional(UpdateInfo{"3.1", 41, "2026-04-01"}));
  EXPECT_EQ(site_requests(), 0u);
}

TEST_F(UpdateCheck, OtherwiseTheSiteIsAskedOnceAnHour) {
  // Build 40 is the running one, so the staged manifest is readable but not newer and the search
  // moves on to the site.
  stage(R"({"version":"1.0","buildId":40,"builtAt":"2026-01-01"})");
  EXPECT_EQ(check_for_update(context).value(), std::optional(UpdateInfo{"2.0", 41, "2026-03-01"}));
  ASSERT_EQ(site_requests(), 1u);
  const auto request = site.requests().front();
  EXPECT_EQ(request.path, kManifestPath);
  EXPECT_TRUE(std::ranges::count(request.headers,
                                 std::pair<std::string, std::string>("User-Agent", "vorlik")) == 1);
  // The second call falls within the hour and is answered from the cache, so the count below stays
  // at one.
  EXPECT_TRUE(check_for_update(context).value().has_value());
  EXPECT_EQ(site_requests(), 1u);
}

TEST_F(UpdateCheck, AFailedFetchIsLoggedOnceAndRememberedForAnHour) {
  // The server still replies normally, but a lone brace is no JSON: a body that cannot be read
  // counts as a failed fetch.
  site_body = "{";
  const auto start = Clock::now();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(fetch_remote_manifest(*context.client, context.source, cache, start), std::nullopt);
  // One second short of the hour, so the remembered failure is returned.
  EXPECT_EQ(fetch_remote_manifest(*context.client, context.source, cache,
                                  start + std::chrono::seconds(3599)),
            std::nullopt);
  // Two calls but one line: an answer from the cache logs nothing.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[updates] remote manifest unavailable; next attempt in an hour\n");
  EXPECT_EQ(site_requests(), 1u);
  // A clock that went back does not ask either.
  EXPECT_EQ(fetch_remote_manifest(*context.client, context.source, cache,
                                  start - std::chrono::seconds(1)),
            std::nullopt);
  EXPECT_EQ(site_requests(), 1u);
  // The site has recovered, yet this is noticed only once the full 3600 s have passed.
  site_body = manifest_text(kRunning + 1);
  EXPECT_TRUE(fetch_remote_manifest(*context.client, context.source, cache,
                                    start + std::chrono::seconds(3600)));
  EXPECT_EQ(site_requests(), 2u);
}

TEST_F(UpdateCheck, AManifestBodyOverEightKilobytesIsUnavailable) {
  const std::string valid = manifest_text(kRunning + 1);
  // Spaces after the value are legal JSON, so the text stays readable and only its length is
  // tested: 8192 bytes pass, one more does not.
  site_body = valid + std::string(8192 - valid.size(), ' ');
  EXPECT_TRUE(fetch_remote_manifest(*context.client, context.source, cache, Clock::now()));
  site_body += ' ';
  ::testing::internal::CaptureStderr();
  // Two hours later the good manifest in the cache has expired, so the longer body is really
  // fetched.
  EXPECT_EQ(fetch_remote_manifest(*context.client, context.source, cache,
                                  Clock::now() + std::chrono::hours(2)),
            std::nullopt);
  EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(UpdateCheck, ARedirectToPlainHttpIsRefused) {
  vorlik::testing::LoopbackHttpServer plain;
  plain.routes().Get(std::string(kManifestPath), [](const auto&, auto& response) {
    response.set_content(manifest_text(kRunning + 1), "application/json");
  });
  plain.start();
  // The first hop is https and would pass; only the target of the redirect is plain http, and it
  // would offer a newer build if it were followed.
  site.routes().Get("/moved", [&](const auto&, auto& response) {
    response.set_redirect(plain.url(kManifestPath));
  });
  context.source.manifest_url = site.url("/moved");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(check_for_update(context).value(), std::nullopt);
  ::testing::internal::GetCapturedStderr();
  // No request arrived at all, so the redirect was refused before it was followed, not after its
  // answer came back.
  EXPECT_TRUE(plain.requests().empty());
}

TEST_F(UpdateCheck, NotNewerIsNothingAndAMissingUpdatesFolderNameFails) {
  // An equal build id is not newer.
  site_body = manifest_text(kRunning);
  EXPECT_EQ(check_for_update(context).value(), std::nullopt);
  // The root has no folder above it to hold an updates folder, and that error comes back before
  // the cache or the site is looked at.
  context.db_path = "/";
  EXPECT_EQ(check_for_update(context).error(), (AppError{500, "db path has no parent directory"}));
}

}  // namespace
}  // namespace vorlik::services
