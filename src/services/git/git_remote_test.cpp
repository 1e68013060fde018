#include "services/git/git_remote.hpp"

#include <gtest/gtest.h>

namespace vorlik::services {
namespace {

TEST(ParseGitRemote, RecognisesGitHubRemotesOnly) {
  struct Case {
    std::optional<std::string> url;
    std::optional<std::pair<std::string, std::string>> expected;
  };
  const Case cases[] = {
      {"git@GitHub.com:Acme/Tool.git", std::pair{"Acme", "Tool"}},
      {"GIT@github.com:acme/tool", std::pair{"acme", "tool"}},
      {"  git@github.com:acme/tool.git.git\n", std::pair{"acme", "tool"}},
      {"https://dev@github.com:443/acme/tool.git/", std::pair{"acme", "tool"}},
      {"https://user:token@github.com/acme/tool", std::pair{"acme", "tool"}},
      {"https://github.com//acme/tool", std::pair{"acme", "tool"}},
      {"https://github.com/acme/tool/tree/main", std::pair{"acme", "tool"}},
      {"ssh://git@github.com/acme/tool.GIT", std::pair{"acme", "tool"}},
      {"https://dev@gitlab.com:443/acme/tool.git/", std::nullopt},
      {"https://github.com/acme", std::nullopt},
      {"https://github.com/acme/", std::nullopt},
      {"https://github.com/ac me/tool", std::nullopt},
      {"https://github.com/acmé/tool", std::nullopt},
      {"/srv/git/tool.git", std::nullopt},
      {"github.com:acme/tool", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = parse_git_remote(c.url);
    std::string label = c.url.value_or("<none>");
    ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << label;
    if (!parsed) continue;
    EXPECT_EQ(*parsed, (GitHubRepo{"github.com", c.expected->first, c.expected->second})) << label;
  }
}

TEST(RedactRemoteUrl, HidesUserInformationAndCredentialParameters) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://user:ghp_secret@github.com/acme/tool.git", "https://***@github.com/acme/tool.git"},
      {"https://ghp_secret@example.com:8443/a/b", "https://***@example.com:8443/a/b"},
      {"https://github.com/acme/tool.git", "https://github.com/acme/tool.git"},
      {"https://github.com/acme/t@ol", "https://github.com/acme/t@ol"},
      {"git@github.com:acme/tool.git", "git@github.com:acme/tool.git"},
      {"/srv/git/tool.git", "/srv/git/tool.git"},
      {"https://user:pa/ss@github.com/acme/tool.git", "https://***@github.com/acme/tool.git"},
      {"https://user:pa#ss@github.com/acme/tool.git", "https://***@github.com/acme/tool.git"},
      {"https://user:pa?ss@host/a?b=1", "https://***@host/a?b=1"},
      {"https://us@er:p@ss@host/a", "https://***@host/a"},
      {"https://user:token/acme/tool", "https://***/acme/tool"},
      {"https://[::1]:8443/a.git", "https://[::1]:8443/a.git"},
      {"https://host/a.git?access_token=abc&ref=main",
       "https://host/a.git?access_token=***&ref=main"},
      {"https://host/a?API_KEY=k&password=p&x&client_secret=s#id_token=t",
       "https://host/a?API_KEY=***&password=***&x&client_secret=***#id_token=***"},
      {"https://host/a#frag", "https://host/a#frag"},
      {"git+ssh://tok@host/a", "git+ssh://***@host/a"},
      {"1http://user:pw@host/", "1http://user:pw@host/"},
  };
  for (const auto& [url, shown] : cases) EXPECT_EQ(redact_remote_url(url), shown) << url;
}

TEST(RedactRemoteUrlsIn, HidesTheCredentialsOfEveryUrlInATextAndKeepsTheRest) {
  EXPECT_EQ(redact_remote_urls_in("fatal: unable to access 'https://me:ghp_x@github.com/a/b.git/': "
                                  "Could not resolve host\nsee http://u:p@mirror/x and git://h/y"),
            "fatal: unable to access 'https://***@github.com/a/b.git/': Could not resolve host\n"
            "see http://***@mirror/x and git://h/y");
  EXPECT_EQ(redact_remote_urls_in("no address here: a://"), "no address here: a://");
}

}  // namespace
}  // namespace vorlik::services
