/*
 * Gives a test a known process environment for the length of a scope. The constructor saves and
 * clears the listed variables, then applies the test's values; the destructor clears the list
 * again and puts the saved values back. The environment belongs to the whole process, so other
 * threads should not read or change it meanwhile, and nested scopes must end in reverse order.
 */
#pragma once

#include <stdlib.h>

#include <map>
#include <string>

namespace vorlik::testing {

// Every variable the effective settings read at start-up.
inline constexpr const char* kSettingsVariables[] = {"HOME",
                                                     "XDG_DATA_HOME",
                                                     "VORLIK_DB",
                                                     "VORLIK_REPO_ROOTS",
                                                     "VORLIK_REPO_SCAN_DEPTH",
                                                     "VORLIK_DESIGNS_DIR",
                                                     "VORLIK_UPLOADS_DIR",
                                                     "VORLIK_CLAUDE_BIN",
                                                     "VORLIK_CLAUDE_MODEL",
                                                     "VORLIK_CODEX_BIN",
                                                     "VORLIK_CODEX_HOME",
                                                     "CODEX_HOME",
                                                     "VORLIK_CODEX_MODEL",
                                                     "VORLIK_OLLAMA_API_KEY",
                                                     "OLLAMA_API_KEY",
                                                     "VORLIK_OLLAMA_MODEL",
                                                     "VORLIK_OPENROUTER_API_KEY",
                                                     "OPENROUTER_API_KEY",
                                                     "VORLIK_OPENROUTER_MODEL",
                                                     "VORLIK_HF_TOKEN",
                                                     "HF_TOKEN",
                                                     "VORLIK_HF_MODEL",
                                                     "VORLIK_CEREBRAS_API_KEY",
                                                     "CEREBRAS_API_KEY",
                                                     "VORLIK_CEREBRAS_MODEL"};

// Sets exactly the given settings variables for one case, so the machine's own values never
// leak in, and restores the process's values afterwards.
class ScopedEnv {
 public:
  // Keys of `values` should come from kSettingsVariables: the destructor unsets just those names,
  // so another one would outlive the scope.
  explicit ScopedEnv(const std::map<std::string, std::string>& values) {
    for (const char* name : kSettingsVariables) {
      // The value is copied before unsetenv, which may invalidate the pointer. A variable set to
      // an empty string is saved too and comes back as set but empty.
      if (const char* old = ::getenv(name)) saved_[name] = old;
      ::unsetenv(name);
    }
    for (const auto& [name, value] : values) ::setenv(name.c_str(), value.c_str(), 1);
  }
  ~ScopedEnv() {
    // Clearing first removes variables that were unset before. With HOME=/home/u outside and only
    // VORLIK_DB given, VORLIK_DB disappears here and HOME returns from `saved_`.
    for (const char* name : kSettingsVariables) ::unsetenv(name);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Holds just the variables that were set at construction; a missing name means it was unset.
  std::map<std::string, std::string> saved_;
};

}  // namespace vorlik::testing
