/*
 * Walks a run's JSON text once, front to back, and returns true at the first sign that recovery
 * may have work, so false is reached after the top-level object has been read to its end. The
 * top-level loop passes status values to one helper and the steps value to another; both report a
 * read error through a flag that the loop turns into true. The text is first copied into a padded
 * member buffer that the parser reads in place, so one filter serves one call at a time.
 */
#include "db/recovery_filter.hpp"

#include <simdjson.h>

namespace vorlik::db {
namespace {

namespace ondemand = simdjson::ondemand;

// True when the value is the text "running"; false for any other value, which stays unread.
bool is_running(ondemand::value value, bool& unreadable) {
  ondemand::json_type type;
  if (value.type().get(type) != simdjson::SUCCESS) {
    unreadable = true;
    return false;
  }
  if (type != ondemand::json_type::string) return false;
  std::string_view text;
  if (value.get_string().get(text) != simdjson::SUCCESS) {
    unreadable = true;
    return false;
  }
  return text == "running";
}

// Every field of every object in `steps`, so a status given twice is seen both times.
bool any_step_running(ondemand::value steps, bool& unreadable) {
  ondemand::array list;
  // A `steps` that is no array, such as "none", holds no step to repair, so the answer is false
  // and the flag stays unset.
  if (steps.get_array().get(list) != simdjson::SUCCESS) return false;
  for (auto item : list) {
    ondemand::value step;
    ondemand::object fields;
    if (item.get(step) != simdjson::SUCCESS) return unreadable = true;
    ondemand::json_type type;
    if (step.type().get(type) != simdjson::SUCCESS) return unreadable = true;
    if (type != ondemand::json_type::object) continue;
    if (step.get_object().get(fields) != simdjson::SUCCESS) return unreadable = true;
    for (auto field : fields) {
      std::string_view key;
      if (field.unescaped_key().get(key) != simdjson::SUCCESS) return unreadable = true;
      if (key == "status" && is_running(field.value(), unreadable)) return true;
      // is_running returns false on a read error too, so the flag is checked before the next
      // field.
      if (unreadable) return true;
    }
  }
  return false;
}

}  // namespace

struct RecoveryFilter::Parser {
  ondemand::parser parser;
};

RecoveryFilter::RecoveryFilter() : parser_(new Parser) {}
RecoveryFilter::~RecoveryFilter() {
  delete parser_;
}

bool RecoveryFilter::may_need_repair(std::string_view state_text) {
  // simdjson may read past the end of the text, so the capacity passed below must be at least the
  // size plus the padding.
  buffer_.reserve(state_text.size() + simdjson::SIMDJSON_PADDING);
  buffer_.assign(state_text);
  ondemand::document document;
  if (parser_->parser.iterate(buffer_.data(), buffer_.size(), buffer_.capacity()).get(document) !=
      simdjson::SUCCESS) {
    return true;
  }
  ondemand::object state;
  if (document.get_object().get(state) != simdjson::SUCCESS) return true;
  bool unreadable = false;
  bool ended = false;
  for (auto field : state) {
    std::string_view key;
    if (field.unescaped_key().get(key) != simdjson::SUCCESS) return true;
    ondemand::value value = field.value();
    if (key == "status") {
      if (is_running(value, unreadable) || unreadable) return true;
    } else if (key == "endedAt") {
      bool null = false;
      if (value.is_null().get(null) != simdjson::SUCCESS || null) return true;
      ended = true;
    } else if (key == "steps") {
      if (any_step_running(value, unreadable) || unreadable) return true;
    }
  }
  return !ended;
}

}  // namespace vorlik::db
