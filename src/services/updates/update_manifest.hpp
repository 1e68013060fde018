#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/json_shape.hpp"

namespace vorlik::services {

// A build on offer: the staged manifest's form and what `update_check` answers.
struct UpdateInfo {
  std::string version;
  std::uint64_t build_id = 0;
  std::string built_at;

  friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

// The download site's manifest: a build and where its archive is.
struct RemoteManifest {
  UpdateInfo info;
  std::string url;

  friend bool operator==(const RemoteManifest&, const RemoteManifest&) = default;
};

// Either form read strictly: every key required, a key given twice refused, other keys ignored,
// `buildId` a non-negative integer of 64 bits, nothing but white space after the object. Any
// failure is no manifest at all, never a message for the user.
std::optional<UpdateInfo> read_update_info(std::string_view text);
// A manifest whose archive is not fetched over https is no manifest: a plain address would let
// anyone on the way serve an older signed build.
std::optional<RemoteManifest> read_remote_manifest(std::string_view text);

// An update is newer exactly when its build number is greater.
inline bool is_newer(const UpdateInfo& info, std::uint64_t running_build_id) {
  return info.build_id > running_build_id;
}

}  // namespace vorlik::services

namespace vorlik {

template <>
struct JsonShape<services::UpdateInfo> {
  using U = services::UpdateInfo;
  static constexpr std::string_view name = "UpdateInfo";
  static constexpr auto fields = std::tuple{
      json_field("version", &U::version),
      json_field("buildId", &U::build_id),
      json_field("builtAt", &U::built_at),
  };
};

}  // namespace vorlik
