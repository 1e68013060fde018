/*
 * Sends preview requests through the handler against real folders on disk and checks the status,
 * headers and body that come back. The fixture lays out an artifact folder, a files folder and a
 * repository before each of its tests, and one helper passes the URI on together with the prepared
 * state. Served files, redirects and refusals have separate tables, since each kind of answer
 * carries its own set of headers. Piece decoding is tested last and without the fixture, because
 * it needs neither disk nor database.
 */
#include "services/preview_scheme.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "services/artifacts_test_support.hpp"

namespace vorlik::services {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// The cases count on p1 answering from `repo`, and on p2 being found as a project that has no
// repository. `repo` is initialised from the base's `scratch`, which exists by then because bases
// are constructed before members.
struct PreviewScheme : testing::ArtifactFixture {
  settings::AppState state;
  fs::path repo = scratch / "repo1";

  // The base goes first, so that whatever it prepares is in place before `db` and `root` are
  // copied into the state.
  void SetUp() override {
    ArtifactFixture::SetUp();
    state.db = db;
    state.settings = std::make_shared<settings::SharedSettings>();
    state.settings->value.designs_dir = root;
    // The script is there to show that a page's bytes go out unchanged; it is the policy header
    // that keeps it from running.
    write_file(project() / "site/index.html", "<title>Site</title><script>alert(1)</script>");
    // Both spellings hold the same bytes, so the different policies expected for them below can
    // come only from the name.
    write_file(project() / "site/logo.svg", "<svg/>");
    write_file(project() / "site/LOGO.SVG", "<svg/>");
    write_file(project() / "site/LICENSE", "MIT");
    write_file(project() / "files/report.pdf", "%PDF");
    write_file(repo / "index.html", "<h1>Repo</h1>");
    write_file(repo / "docs/guide.md", "# Guide");
    // Lies beside the repository, not in it: the target for the ".." and symbolic link cases.
    write_file(scratch / "secret.txt", "secret");
  }

  PreviewResponse get(std::string_view uri) { return handle_preview_request(uri, state); }
};

TEST_F(PreviewScheme, ServesFilesWithTypeAndPolicy) {
  // The page policy bars scripts twice, through script-src 'none' and through a sandbox that does
  // not list allow-scripts.
  const char* const kPage =
      "default-src 'self' data:; script-src 'none'; style-src 'self' data: 'unsafe-inline'; "
      "object-src 'none'; base-uri 'none'; form-action 'none'; sandbox allow-same-origin";
  struct Case {
    const char* uri;
    const char* type;
    const char* policy;
    const char* body;
  };
  // "LOGO.SVG" gets the SVG type but the page policy: the type lookup ignores case, the choice of
  // the narrower policy does not. "LICENSE/" still serves the file, as the empty last piece is
  // dropped. The last case loses its empty pieces and its query, and "%2E" becomes a dot, which
  // leaves docs/guide.md below the repository.
  const Case cases[] = {
      {"vorlik-preview://localhost/artifact/p1/site/", "text/html", kPage,
       "<title>Site</title><script>alert(1)</script>"},
      {"/artifact/p1/site/logo.svg", "image/svg+xml",
       "default-src 'none'; style-src 'unsafe-inline'; img-src data:", "<svg/>"},
      {"/artifact/p1/site/LOGO.SVG", "image/svg+xml", kPage, "<svg/>"},
      {"/artifact/p1/site/LICENSE", "application/octet-stream", kPage, "MIT"},
      {"/artifact/p1/site/LICENSE/", "application/octet-stream", kPage, "MIT"},
      {"/artifact-file/p1/files/report.pdf", "application/pdf", kPage, "%PDF"},
      {"/project/p1/", "text/html", kPage, "<h1>Repo</h1>"},
      {"//project//p1//docs/guide%2Emd?x=1", "text/markdown", kPage, "# Guide"},
  };
  for (const auto& c : cases) {
    const auto response = get(c.uri);
    EXPECT_EQ(response.status, 200) << c.uri << ": " << response.body;
    EXPECT_EQ(response.header("Content-Type"), c.type) << c.uri;
    EXPECT_EQ(response.header("Content-Security-Policy"), c.policy) << c.uri;
    EXPECT_EQ(response.body, c.body) << c.uri;
  }
}

// Without the closing slash a browser would resolve a page's relative links against the parent
// folder, so a folder is redirected before its index is served.
TEST_F(PreviewScheme, FoldersRedirectToTheirSlashForm) {
  // The slash goes in front of the query: "site?a=1&b" becomes "site/?a=1&b". "s%69te" keeps its
  // escape, so the location is built from the request as written and not from the decoded pieces.
  const struct {
    const char* uri;
    const char* location;
  } cases[] = {
      {"vorlik-preview://localhost/artifact/p1/site",
       "vorlik-preview://localhost/artifact/p1/site/"},
      {"vorlik-preview://localhost/artifact/p1/site?a=1&b",
       "vorlik-preview://localhost/artifact/p1/site/?a=1&b"},
      {"/project/p1", "/project/p1/"},
      {"/project/p1/docs?x", "/project/p1/docs/?x"},
      {"/artifact/p1/s%69te", "/artifact/p1/s%69te/"},
  };
  for (const auto& c : cases) {
    const auto response = get(c.uri);
    EXPECT_EQ(response.status, 302) << c.uri << ": " << response.body;
    EXPECT_EQ(response.header("Location"), c.location);
    EXPECT_EQ(response.header("Content-Security-Policy"), "script-src 'none'");
    EXPECT_EQ(response.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(response.body, "");
  }
}

TEST_F(PreviewScheme, RefusalsCarryTheirStatusAndText) {
  // One link stays inside the repository and one leaves it; the third stays inside too, but stands
  // where a folder's index.html is looked for, and is refused there.
  fs::create_symlink(repo / "docs/guide.md", repo / "inside.md");
  fs::create_symlink(scratch / "secret.txt", repo / "outside.txt");
  fs::create_directories(repo / "linked");
  fs::create_symlink(repo / "index.html", repo / "linked/index.html");
  // Opening a pipe for reading normally waits for a writer, and there is none here, so a handler
  // that waited would hang this test.
  ASSERT_EQ(::mkfifo((repo / "pipe").c_str(), 0600), 0);
  // Escapes are decoded before the checks: "%2e%2e" is refused as "..", and "a%2Fb" is a single
  // piece holding a slash, which no slug may have. Messages quote the path below the root, hence
  // "../../x" for the artifact case.
  const struct {
    const char* uri;
    int status;
    std::string message;
  } cases[] = {
      {"/%FF", 400, "Invalid path encoding"},
      {"/project/p1/%FF%FE", 400, "Invalid path encoding"},
      {"/", 404, "Not found"},
      {"/projects/p1/", 404, "Not found"},
      {"/project", 404, "Project not found"},
      {"/project/nope/", 404, "Project not found"},
      {"/project/p2/x", 404, "Project repository not found"},
      {"/project/p1/%2e%2e/secret.txt", 400, "Path escapes the repository: ../secret.txt"},
      {"/project/p1/outside.txt", 400, "Path escapes the repository: outside.txt"},
      {"/project/p1/linked/", 400, "Symlinks are not supported"},
      {"/project/p1/pipe", 400, "Path is not a file"},
      {"/project/p1/missing.html", 404, "Path not found: " + (repo / "missing.html").string()},
      {"/artifact/p1", 400, "Invalid artifact slug"},
      {"/artifact/p1/%2e%2e/x", 400, "Invalid artifact slug"},
      {"/artifact/p1/a%2Fb/x", 400, "Invalid artifact slug"},
      {"/artifact/p1/a%5Cb/x", 400, "Invalid artifact slug"},
      {"/artifact/nope/site/", 404, "Project not found"},
      {"/artifact/p1/site/%2e%2e/%2e%2e/x", 400, "Path escapes the repository: ../../x"},
      {"/artifact-file/p1/files/a/b", 400, "Invalid artifact path"},
      {"/artifact-file/p1/docs/x", 400, "Invalid artifact path"},
      {"/artifact-file/p1/files/..", 400, "Invalid artifact path"},
  };
  for (const auto& c : cases) {
    const auto response = get(c.uri);
    EXPECT_EQ(response.status, c.status) << c.uri << ": " << response.body;
    EXPECT_EQ(response.body, c.message) << c.uri;
    EXPECT_EQ(response.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(response.header("Content-Security-Policy"), "script-src 'none'");
  }
  // The counterpart of outside.txt: a link that ends inside the repository is followed to its
  // target.
  EXPECT_EQ(get("/project/p1/inside.md").body, "# Guide");
  // A missing artifact folder means there is no root to confine the request to, so the answer is
  // 500 and not the 404 of a file missing below a root.
  const auto no_folder = get("/artifact/p1/nowhere/x");
  EXPECT_EQ(no_folder.status, 500);
  EXPECT_TRUE(no_folder.body.starts_with("Failed to resolve project root: ")) << no_folder.body;
  EXPECT_EQ(preview_error_response({1000, "odd"}).status, 500);
}

// Splitting comes before decoding, so "b%2Fc" stays one piece, "b/c". A ".." is passed on for the
// caller to judge, "+" is not turned into a space, and a "%" without two hex digits after it is
// kept as it is.
TEST(PreviewSegments, DecodeEachPieceOnItsOwn) {
  EXPECT_EQ(decode_preview_segments("//a//b%2Fc/%2e%2e/+x%/").value(),
            (std::vector<std::string>{"a", "b/c", "..", "+x%"}));
  EXPECT_EQ(decode_preview_segments("/").value(), std::vector<std::string>{});
}

}  // namespace
}  // namespace vorlik::services
