#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "agent/engine/live_run.hpp"
#include "db/db.hpp"

namespace vorlik::agent {

inline constexpr std::chrono::seconds kTitleTimeLimit{10};

// One attempt at an automatic title for the thread; every failure ends it silently, and so do
// `cancel` and the end of the process.
void generate_thread_title(const std::shared_ptr<db::Db>& db, const std::string& thread_id,
                           std::string_view request, std::string_view conversation,
                           std::string_view answer, std::stop_token cancel);

// Starts the first attempt of a run on a thread of its own; nobody but the follow-up waits
// for it.
std::shared_future<void> start_title_task(std::shared_ptr<db::Db> db, std::string thread_id,
                                          std::string request, std::string conversation,
                                          std::stop_token cancel);

// After a run answered: waits for the first attempt, then tries again with the answer. Detached.
void start_follow_up_title(std::shared_future<void> first, const std::shared_ptr<LiveRun>& run,
                           std::shared_ptr<db::Db> db, std::string thread_id, std::string request,
                           std::string conversation, std::string answer);

// White space collapsed and trimmed, cut to 2,000 characters with "…".
std::string compact_title_input(std::string_view text);

// The model's reply made a title: fences, list marks, quotes and trailing punctuation gone, at
// most 70 characters cut at a word. Empty when nothing is left.
std::string clean_title(std::string_view reply);

}  // namespace vorlik::agent
