/*
 * Runs the `vorlik-afm` sidecar as a child process, one per request, and turns its JSON reply into
 * a yes or no, or into generated text. A generation goes from locating the program to
 * generate_with_afm_sidecar, which builds the request, runs the child and sorts the outcome into
 * error statuses. The availability probe takes the same road through run_process and
 * sidecar_output, but folds failures into false. The only state kept between calls is the first
 * probe's answer.
 */
#include "services/afm.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <system_error>

#include "core/json.hpp"
#include "core/process.hpp"
#include "core/process_runner.hpp"
#include "core/text.hpp"

extern char** environ;

namespace vorlik::services {
namespace {

constexpr std::uint64_t kProbeTimeoutMs = 5'000;
// Callers bound a generation with their own limit; this only keeps a wedged sidecar from
// living forever when a caller forgets.
constexpr std::uint64_t kGenerateBoundMs = 10 * 60'000;
constexpr std::size_t kOutputCap = 1 << 20;

#ifdef VORLIK_SOURCE_DIR
// The development build of the macOS sidecar; Linux builds ship `vorlik-afm` beside the program.
constexpr std::string_view kDevelopmentSidecar =
    VORLIK_SOURCE_DIR "/binaries/vorlik-afm-aarch64-apple-darwin";
#else
constexpr std::string_view kDevelopmentSidecar;
#endif

// The child gets a copy of this process's environment. Entries are split at the first '=', so
// "A=b=c" becomes A with the value "b=c"; an entry without '=' is skipped, and a null `environ`
// gives an empty result.
Environment application_environment() {
  Environment environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto equals = text.find('=');
    if (equals != std::string_view::npos)
      environment.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
  return environment;
}

// The sidecar's whole output when it ran to its end; its exit status is not looked at.
Result<std::string> sidecar_output(const ProcessResult& result) {
  if (result) return result->stdout_text;
  // A non-zero exit still carries a usable reply, so its stdout is handed on for the caller to
  // judge; only a run without a normal end becomes an error here.
  if (result.error().exited_normally) return result.error().stdout_text;
  return fail(500, result.error().message);
}

}  // namespace

std::optional<std::filesystem::path> locate_afm_sidecar() {
  std::error_code error;
  // The error_code overloads keep a file system failure from throwing. Where /proc does not exist
  // the read fails, and the search moves on to the development path.
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error && executable.has_parent_path()) {
    const auto beside = executable.parent_path() / "vorlik-afm";
    if (std::filesystem::exists(beside, error)) return beside;
  }
  if (!kDevelopmentSidecar.empty() && std::filesystem::exists(kDevelopmentSidecar, error))
    return std::filesystem::path(kDevelopmentSidecar);
  return std::nullopt;
}

bool probe_afm_sidecar(const std::filesystem::path& sidecar) {
  const std::vector<std::string> arguments = {"availability"};
  const auto result = run_process(application_environment(), std::nullopt, std::nullopt,
                                  sidecar.string(), arguments, kProbeTimeoutMs, kOutputCap);
  const auto output = sidecar_output(result);
  if (!output) return false;
  // With exceptions off, unreadable text parses to a discarded value, which is not an object, so
  // the next line answers false.
  const json reply = json::parse(*output, nullptr, false);
  if (!reply.is_object()) return false;
  const auto available = reply.find("available");
  // The type is tested before get<bool>, which would throw on a string; a quoted "true" therefore
  // counts as unavailable.
  return available != reply.end() && available->is_boolean() && available->get<bool>();
}

bool probe_afm_availability() {
  static std::once_flag once;
  static bool available = false;
  // Concurrent first callers wait here until the one probe is done, so the plain bool can be read
  // afterwards without a lock. A sidecar installed later is not noticed until the program
  // restarts.
  std::call_once(once, [] {
    const auto sidecar = locate_afm_sidecar();
    available = sidecar && probe_afm_sidecar(*sidecar);
  });
  return available;
}

Result<std::string> generate_with_afm_sidecar(
    const std::filesystem::path& sidecar, std::string_view instructions, std::string_view prompt,
    std::string_view guide, const std::optional<std::vector<std::string>>& choices,
    std::stop_token cancel) {
  // ordered_json writes keys in the order they are assigned, so the order of these lines is the
  // order in the request.
  ordered_json request = ordered_json::object();
  if (choices) request["choices"] = *choices;
  request["guide"] = guide;
  request["instructions"] = instructions;
  request["prompt"] = prompt;
  const std::vector<std::string> arguments = {"generate"};
  const auto result =
      run_process(application_environment(), std::nullopt, request.dump(), sidecar.string(),
                  arguments, kGenerateBoundMs, kOutputCap, cancel);
  // Tested before the result is looked at: a child stopped by the cancel would otherwise be
  // reported as a 500, and a reply that arrived just before the cancel is dropped.
  if (cancel.stop_requested()) return fail(499, "cancelled");
  const auto output = sidecar_output(result);
  if (!output) return fail(500, fmt::format("vorlik-afm: {}", output.error().message));
  json reply;
  try {
    // This parse throws, unlike the probe's, because the parser's message goes into the 502. Empty
    // stdout also ends here, not at the "empty output" below.
    reply = json::parse(*output);
  } catch (const json::exception& error) {
    return fail(502, fmt::format("vorlik-afm output: {}", error.what()));
  }
  if (reply.is_object()) {
    const auto text = reply.find("text");
    // Trimming only decides whether the text is blank; what is returned keeps its outer
    // whitespace. A usable text wins over an "error" beside it, while {"text":"  ","error":"model
    // busy"} falls through to the error.
    if (text != reply.end() && text->is_string() &&
        !trim(text->get_ref<const std::string&>()).empty())
      return text->get<std::string>();
    const auto failure = reply.find("error");
    if (failure != reply.end() && failure->is_string())
      return fail(502, failure->get<std::string>());
  }
  return fail(502, "vorlik-afm: empty output");
}

Result<std::string> run_afm_generate(std::string_view instructions, std::string_view prompt,
                                     std::string_view guide,
                                     const std::optional<std::vector<std::string>>& choices,
                                     std::stop_token cancel) {
  // Searched anew on each call, so generation can find a sidecar that was missing when
  // availability was probed.
  const auto sidecar = locate_afm_sidecar();
  if (!sidecar) return fail(404, "vorlik-afm sidecar not found");
  return generate_with_afm_sidecar(*sidecar, instructions, prompt, guide, choices,
                                   std::move(cancel));
}

Result<std::string> generate_with_afm(std::string_view instructions, std::string_view prompt,
                                      std::string_view guide, std::stop_token cancel) {
  return run_afm_generate(instructions, prompt, guide, std::nullopt, std::move(cancel));
}

}  // namespace vorlik::services
