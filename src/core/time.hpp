#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vorlik {

// UTC "%Y-%m-%dT%H:%M:%S.mmmZ" (milliseconds cut, not rounded): sorts as text.
std::string now_timestamp();
std::string format_timestamp(std::chrono::system_clock::time_point when);

// Whole milliseconds since the Unix epoch (the stored run state's clock).
std::int64_t now_millis();

// UTC "%Y%m%dT%H%M%SZ", for file names such as backups.
std::string compact_utc_stamp(std::chrono::system_clock::time_point when);

}  // namespace vorlik
