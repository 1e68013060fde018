#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "db/db.hpp"
#include "db/repos/artifacts.hpp"

// What the window's artifact panel asks of the store. Kinds and slugs come from the window, so
// every path is checked to lie directly in the artifact's own folder before the disk is
// touched, and the disk is then reached only beneath the project's folder.
namespace vorlik::services {

// One of the twelve kinds exactly, else 400 "Invalid artifact kind".
Result<std::string> parse_artifact_kind(std::string_view kind);

// The file of a "file" or folder-kind artifact, directly inside its kind's folder, as its path
// inside the project's folder ("specs/<slug>.md"). A slug holding a NUL byte is 400 "Invalid
// artifact slug".
Result<std::string> artifact_file_entry(const std::filesystem::path& root,
                                        std::string_view project_id, std::string_view kind,
                                        std::string_view slug);

// A prototype's folder, directly inside the project's folder, as its name there.
Result<std::string> artifact_dir_entry(const std::filesystem::path& root,
                                       std::string_view project_id, std::string_view slug);

// The artifacts on disk, newest first; files without a row get one (no thread, no run).
Result<std::vector<db::Artifact>> list_artifacts(db::Db& db, const std::filesystem::path& root,
                                                 std::string_view project_id);

// The text of a text-kind artifact, whether or not it has a row.
Result<std::string> get_artifact_content(db::Db& db, const std::filesystem::path& root,
                                         std::string_view project_id, std::string_view kind,
                                         std::string_view slug);

// Removes the artifact's file or folder, then its row (versions and links go with it). An
// artifact that is a symbolic link loses the link only; its target is never touched, and a
// link on the way to it (a kind folder) refuses the removal.
Result<void> delete_artifact(db::Db& db, const std::filesystem::path& root,
                             std::string_view project_id, std::string_view kind,
                             std::string_view slug);

// The canonical path of a "file" artifact, for the file manager to show.
Result<std::filesystem::path> artifact_file_to_reveal(db::Db& db, const std::filesystem::path& root,
                                                      std::string_view project_id,
                                                      std::string_view slug);

// Shows the file artifact selected in the file manager; a failure there is 500 "Could not
// reveal artifact: …".
Result<void> reveal_artifact_file(db::Db& db, const std::filesystem::path& root,
                                  std::string_view project_id, std::string_view slug);

// The thread's attached artifacts in link order.
Result<std::vector<db::Artifact>> list_thread_artifacts(db::Db& db, std::string_view thread_id);

// Replaces the thread's links with `artifact_ids` in that order, all or nothing; every id must
// name an artifact of the thread's project.
Result<std::vector<db::Artifact>> set_thread_artifacts(
    db::Db& db, std::string_view thread_id, const std::vector<std::string>& artifact_ids);

}  // namespace vorlik::services
