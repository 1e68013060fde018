#pragma once

#include <array>
#include <string>
#include <vector>

#include "agent/providers/models/provider_statuses.hpp"
#include "commands/declaration.hpp"
#include "services/provider_config.hpp"

namespace vorlik::commands {

struct UpdateProviderConfigArgs {
  services::ProviderConfigPatch input;
};

}  // namespace vorlik::commands

namespace vorlik {

// Its keys are the provider settings' names: each absent, null or a string; any other value
// refuses the whole patch.
template <>
struct JsonReads<services::ProviderConfigPatch> {
  static JsonResult<services::ProviderConfigPatch> read(const ordered_json& value);
};

template <>
struct JsonTs<services::ProviderConfigPatch> {
  static std::string declare(TsDeclarations& declarations);
};

template <>
struct JsonInput<commands::UpdateProviderConfigArgs> {
  static constexpr std::string_view name = "UpdateProviderConfigArgs";
  static constexpr auto fields = std::tuple{
      input_field("input", &commands::UpdateProviderConfigArgs::input),
  };
};

}  // namespace vorlik

namespace vorlik::commands::contract {

inline constexpr CommandDeclaration<NoArgs, services::ProviderConfigView> get_provider_config{
    "get_provider_config"};
// Its arguments carry API keys: they are never logged or echoed.
inline constexpr CommandDeclaration<UpdateProviderConfigArgs, services::ProviderConfigView>
    update_provider_config{"update_provider_config"};
inline constexpr CommandDeclaration<NoArgs, std::vector<agent::ProviderStatus>> provider_statuses{
    "provider_statuses"};

inline constexpr std::array kProviderContract{
    declared(get_provider_config), declared(update_provider_config), declared(provider_statuses)};

}  // namespace vorlik::commands::contract
