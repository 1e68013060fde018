/*
 * Formats wall-clock times as UTC text and counts milliseconds since the epoch. Both text forms
 * use one split into calendar fields and leftover milliseconds, so they agree on date and second.
 */
#include "core/time.hpp"

#include <fmt/format.h>

#include <ctime>

namespace vorlik {

namespace {

std::tm utc_parts(std::chrono::system_clock::time_point when, long long& millis) {
  const auto since_epoch =
      std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
  long long seconds = since_epoch / 1000;
  millis = since_epoch % 1000;
  // Division truncates toward zero: -1500 ms gives -1 s and -500 ms, corrected here to -2 s and
  // 500 ms.
  if (millis < 0) {  // floor for times before the epoch
    millis += 1000;
    seconds -= 1;
  }
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&t, &parts);
  return parts;
}

}  // namespace

std::string format_timestamp(std::chrono::system_clock::time_point when) {
  long long millis = 0;
  const std::tm p = utc_parts(when, millis);
  // tm counts years from 1900 and months from 0. Zero padding keeps text order equal to time order
  // for four-digit years.
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", p.tm_year + 1900, p.tm_mon + 1,
                     p.tm_mday, p.tm_hour, p.tm_min, p.tm_sec, millis);
}

std::string now_timestamp() {
  return format_timestamp(std::chrono::system_clock::now());
}

std::int64_t now_millis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string compact_utc_stamp(std::chrono::system_clock::time_point when) {
  long long millis = 0;
  const std::tm p = utc_parts(when, millis);
  // The milliseconds are dropped, so two times within one second share a stamp.
  return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z", p.tm_year + 1900, p.tm_mon + 1, p.tm_mday,
                     p.tm_hour, p.tm_min, p.tm_sec);
}

}  // namespace vorlik
