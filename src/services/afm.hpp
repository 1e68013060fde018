#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

// The on-device language model, reached only through the `vorlik-afm` sidecar shipped beside the
// application: one child process per request, JSON on its standard streams.
namespace vorlik::services {

// `vorlik-afm` beside the running executable, else the development build's sidecar.
std::optional<std::filesystem::path> locate_afm_sidecar();

// Whether the model can be used. Probed once per process (bounded by 5 seconds); every later
// call answers that first result.
bool probe_afm_availability();

// One availability probe of the given sidecar, bounded by 5 seconds; any failure is false.
bool probe_afm_sidecar(const std::filesystem::path& sidecar);

// The generated text, or why there is none: 404 without a sidecar, 499 when cancelled (which
// kills the sidecar), 502 for the model's own refusal or an unreadable reply.
Result<std::string> run_afm_generate(std::string_view instructions, std::string_view prompt,
                                     std::string_view guide,
                                     const std::optional<std::vector<std::string>>& choices,
                                     std::stop_token cancel);

// One generation by the given sidecar; `run_afm_generate` with the sidecar already found.
Result<std::string> generate_with_afm_sidecar(
    const std::filesystem::path& sidecar, std::string_view instructions, std::string_view prompt,
    std::string_view guide, const std::optional<std::vector<std::string>>& choices,
    std::stop_token cancel);

Result<std::string> generate_with_afm(std::string_view instructions, std::string_view prompt,
                                      std::string_view guide, std::stop_token cancel);

}  // namespace vorlik::services
