#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/error.hpp"
#include "core/json_shape.hpp"
#include "db/db.hpp"
#include "services/chatgpt_auth.hpp"
#include "settings/app_state.hpp"

// Connecting a ChatGPT account through the browser (an authorization code with a PKCE proof),
// cancelling a sign-in that waits, and signing out.
namespace vorlik::services {

struct PkceProof {
  std::string verifier;   // 48 random bytes, URL-safe base64: 64 characters
  std::string challenge;  // SHA-256 of the verifier's characters, URL-safe base64: 43 characters
};

// A fresh proof from the secure random source; none when that source fails.
std::optional<PkceProof> make_pkce_proof();
std::string pkce_challenge(std::string_view verifier);

// "http://localhost:{port}/auth/callback": the loopback name, as the service has it registered.
std::string chatgpt_redirect_uri(std::uint16_t port);

// The authorization endpoint of `auth_url` with its ten pairs, in the service's order.
std::string chatgpt_authorize_url(std::string_view auth_url, std::string_view redirect_uri,
                                  std::string_view challenge, std::string_view state);

struct ChatgptLoginSetup {
  // Shows the sign-in page in the user's browser.
  std::function<Result<void>(std::string_view url)> open_browser;
  // How long the browser has to come back.
  std::chrono::steady_clock::duration callback_limit = std::chrono::minutes(5);
};

// The whole sign-in: one at a time in the process, the browser's return awaited on the loopback
// port of the settings, the code exchanged at the token endpoint of their `chatgpt_auth_url`,
// the account stored (replacing any) and put into the settings. Gives the new account's e-mail
// and plan, or what the sign-in failed with; a failure changes nothing stored.
Result<ChatgptProfile> run_chatgpt_login(db::Db& db, settings::SharedSettings& settings,
                                         const ChatgptLoginSetup& setup);

// Ends a sign-in that waits for its browser; none waiting is no error. A new sign-in may start
// at once.
void cancel_chatgpt_login();

// Forgets the stored account, whether or not one is stored, and clears it from the settings.
Result<void> sign_out_of_chatgpt(db::Db& db, settings::SharedSettings& settings);

}  // namespace vorlik::services

namespace vorlik {

template <>
struct JsonShape<services::ChatgptProfile> {
  using S = services::ChatgptProfile;
  static constexpr std::string_view name = "ChatgptAccount";
  static constexpr auto fields = std::tuple{
      json_field("email", &S::email),
      json_field("plan", &S::plan),
  };
};

}  // namespace vorlik
