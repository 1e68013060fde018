/*
 * Builds the ordered list of schema steps that takes an empty database to the current layout. The
 * SQL texts are constants or are put together by the rebuild helpers, and `build_migrations`
 * numbers them by position and fills in the timestamp default. SQLite cannot change a CHECK or
 * drop a NOT NULL in place, so several steps create a new table, copy the rows, drop the old table
 * and rename the new one. Whether foreign keys are enforced during such a step decides what the
 * drop does to dependent rows, so the flag passed with each step matters as much as its SQL.
 */
#include "db/migrations.hpp"

#include <fmt/format.h>

#include <string_view>

namespace vorlik::db {
namespace {

// Every timestamp default yields the same 24-character UTC form as the code's own timestamps.
constexpr std::string_view kNow = "(strftime('%Y-%m-%dT%H:%M:%fZ','now'))";

// Replaces each {now} and copies the rest unchanged, including other braces such as those in JSON
// defaults. For "a {now} b" the token is found at 2, so "a " and the expression are appended,
// `start` becomes 7, and the tail " b" follows after the loop.
std::string with_now(std::string_view sql) {
  std::string out;
  constexpr std::string_view token = "{now}";
  std::size_t start = 0;
  for (std::size_t at = sql.find(token); at != std::string_view::npos;
       at = sql.find(token, start)) {
    out.append(sql.substr(start, at - start)).append(kNow);
    start = at + token.size();
  }
  out.append(sql.substr(start));
  return out;
}

// Used for both the INSERT and the SELECT list of a copy, so the two cannot fall out of order.
constexpr std::string_view kArtifactColumns =
    "id, project_id, thread_id, run_id, kind, slug, title, created_at, updated_at";

// `kinds` is a ready-made list of quoted SQL literals that goes into the CHECK as it stands. The
// doubled braces survive fmt as {now}, which `with_now` replaces later.
std::string artifacts_table(std::string_view name, std::string_view kinds) {
  return fmt::format(R"(CREATE TABLE {} (
  id TEXT PRIMARY KEY NOT NULL,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  thread_id TEXT,
  run_id TEXT,
  kind TEXT NOT NULL CHECK (kind IN ({})),
  slug TEXT NOT NULL,
  title TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT {{now}},
  updated_at TEXT NOT NULL DEFAULT {{now}},
  UNIQUE (project_id, kind, slug)
) STRICT;
)",
                     name, kinds);
}

// Kept apart from the table because dropping a table drops its indexes too, so each rebuild has to
// create this one again, after the old table has released the name.
constexpr std::string_view kArtifactsIndex =
    "CREATE INDEX idx_artifacts_project ON artifacts(project_id, updated_at DESC);\n";

// Deleting either side removes the link. The table keeps its implicit rowid, which records the
// order in which links were added. Its {now} is not escaped, so this text must not pass through
// fmt::format.
constexpr std::string_view kThreadArtifactsTable = R"(CREATE TABLE thread_artifacts (
  thread_id TEXT NOT NULL REFERENCES threads(id) ON DELETE CASCADE,
  artifact_id TEXT NOT NULL REFERENCES artifacts(id) ON DELETE CASCADE,
  created_at TEXT NOT NULL DEFAULT {now},
  PRIMARY KEY (thread_id, artifact_id)
) STRICT;
)";

// Rebuilds `artifacts` through `artifacts_<suffix>` with a new kind list.
std::string rebuild_artifacts(std::string_view suffix, std::string_view kinds) {
  // Suffix "v16" gives artifacts_v16, a name that exists only within the step.
  const std::string temporary = fmt::format("artifacts_{}", suffix);
  // The old table is dropped and the new one renamed into its place, never the reverse: renaming
  // the old one away would make SQLite rewrite the references other tables hold to it. With
  // foreign keys enforced, the DROP first deletes every row and so triggers the cascades of the
  // tables that refer to it.
  return artifacts_table(temporary, kinds) +
         fmt::format("INSERT INTO {0} ({1}) SELECT {1} FROM artifacts;\n", temporary,
                     kArtifactColumns) +
         "DROP TABLE artifacts;\n" +
         fmt::format("ALTER TABLE {} RENAME TO artifacts;\n", temporary) +
         std::string(kArtifactsIndex);
}

// Saves the thread attachments, rebuilds `artifacts`, and restores the attachments in their
// original insertion order (the order a thread lists them in).
std::string rebuild_artifacts_keeping_links(std::string_view suffix, std::string_view kinds) {
  // The holding table declares no references, so its rows survive when `artifacts` is dropped.
  const std::string saved = fmt::format("thread_artifacts_{}", suffix);
  // The attachments are saved first and their table dropped, so nothing refers to `artifacts`
  // through it during the rebuild. They can be restored only once the rebuilt table has its final
  // name. The pieces containing {now} are joined outside fmt::format, which would take the token
  // for a named argument.
  return fmt::format(
             "CREATE TABLE {0} (thread_id TEXT NOT NULL, artifact_id TEXT NOT NULL,"
             " created_at TEXT NOT NULL) STRICT;\n"
             "INSERT INTO {0} (thread_id, artifact_id, created_at)"
             " SELECT thread_id, artifact_id, created_at FROM thread_artifacts ORDER BY rowid;\n"
             "DROP TABLE thread_artifacts;\n",
             saved) +
         rebuild_artifacts(suffix, kinds) + std::string(kThreadArtifactsTable) +
         fmt::format(
             "INSERT INTO thread_artifacts (thread_id, artifact_id, created_at)"
             " SELECT thread_id, artifact_id, created_at FROM {0} ORDER BY rowid;\n"
             "DROP TABLE {0};\n",
             saved);
}

// The four lists are named by their length, and each contains the whole of the one before it, so
// rows copied during a rebuild always pass the new CHECK. Keep to that when adding a kind, and
// leave the existing lists as they are, since earlier steps still use them.
constexpr std::string_view kKinds3 = "'spec', 'prototype', 'prompt'";
constexpr std::string_view kKinds6 = "'spec', 'prototype', 'prompt', 'document', 'link', 'image'";
constexpr std::string_view kKinds11 =
    "'spec', 'prototype', 'prompt', 'document', 'link', 'image', 'brief', 'memo', 'research', "
    "'plan', 'prd'";
// Adds 'file' to the eleven before it.
constexpr std::string_view kKinds12 =
    "'spec', 'prototype', 'prompt', 'document', 'link', 'image', 'file', 'brief', 'memo', "
    "'research', 'plan', 'prd'";

// The starting tables. Deleting a project removes its threads, and with them their messages and
// runs. Ids such as flow_id, default_flow_id and message_id carry no reference, so a row may name
// something that no longer exists. Some columns here are changed again later: write_access goes in
// step 4, and `projects` and `threads` are rebuilt in steps 12 and 14.
constexpr std::string_view kMigration1 = R"(
CREATE TABLE projects (
  id TEXT PRIMARY KEY NOT NULL,
  name TEXT NOT NULL,
  repo_path TEXT NOT NULL,
  repo_name TEXT NOT NULL,
  default_flow_id TEXT,
  created_at TEXT NOT NULL DEFAULT {now},
  updated_at TEXT NOT NULL DEFAULT {now}
) STRICT;
CREATE TABLE flows (
  id TEXT PRIMARY KEY NOT NULL,
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  definition TEXT NOT NULL DEFAULT '{"steps":[]}' CHECK (json_valid(definition)),
  is_builtin INTEGER NOT NULL DEFAULT 0 CHECK (is_builtin IN (0, 1)),
  created_at TEXT NOT NULL DEFAULT {now},
  updated_at TEXT NOT NULL DEFAULT {now}
) STRICT;
CREATE TABLE agents (
  id TEXT PRIMARY KEY NOT NULL,
  name TEXT NOT NULL,
  provider TEXT NOT NULL CHECK (provider IN ('ollama', 'codex', 'claude')),
  model TEXT NOT NULL,
  role TEXT NOT NULL DEFAULT '',
  system_prompt TEXT NOT NULL DEFAULT '',
  write_access INTEGER NOT NULL DEFAULT 0 CHECK (write_access IN (0, 1)),
  max_iterations INTEGER NOT NULL DEFAULT 12,
  temperature REAL,
  is_builtin INTEGER NOT NULL DEFAULT 0 CHECK (is_builtin IN (0, 1)),
  created_at TEXT NOT NULL DEFAULT {now},
  updated_at TEXT NOT NULL DEFAULT {now}
) STRICT;
CREATE TABLE threads (
  id TEXT PRIMARY KEY NOT NULL,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  archived INTEGER NOT NULL DEFAULT 0 CHECK (archived IN (0, 1)),
  flow_id TEXT,
  created_at TEXT NOT NULL DEFAULT {now},
  updated_at TEXT NOT NULL DEFAULT {now}
) STRICT;
CREATE INDEX idx_threads_project ON threads(project_id, archived, updated_at DESC);
CREATE TABLE messages (
  id TEXT PRIMARY KEY NOT NULL,
  thread_id TEXT NOT NULL REFERENCES threads(id) ON DELETE CASCADE,
  role TEXT NOT NULL CHECK (role IN ('user', 'assistant', 'system')),
  content TEXT NOT NULL,
  run_id TEXT,
  created_at TEXT NOT NULL DEFAULT {now}
) STRICT;
CREATE INDEX idx_messages_thread ON messages(thread_id, created_at);
CREATE TABLE agent_runs (
  id TEXT PRIMARY KEY NOT NULL,
  thread_id TEXT NOT NULL REFERENCES threads(id) ON DELETE CASCADE,
  message_id TEXT,
  flow_id TEXT,
  status TEXT NOT NULL,
  state TEXT NOT NULL CHECK (json_valid(state)),
  created_at TEXT NOT NULL DEFAULT {now}
) STRICT;
CREATE INDEX idx_runs_thread ON agent_runs(thread_id, created_at DESC);
CREATE TABLE settings (
  key TEXT PRIMARY KEY NOT NULL,
  value TEXT NOT NULL CHECK (json_valid(value)),
  updated_at TEXT NOT NULL DEFAULT {now}
) STRICT;
)";

// created_at has no default here, so every insert must supply it. run_id is a plain column, so
// deleting a run leaves its recorded changes in place until the thread goes.
constexpr std::string_view kMigration5 = R"(
CREATE TABLE thread_changes (
  id TEXT PRIMARY KEY NOT NULL,
  thread_id TEXT NOT NULL REFERENCES threads(id) ON DELETE CASCADE,
  run_id TEXT,
  file_path TEXT NOT NULL,
  change_status TEXT NOT NULL CHECK (change_status IN ('added', 'modified', 'deleted')),
  before_content TEXT,
  after_content TEXT,
  before_missing INTEGER NOT NULL DEFAULT 0,
  truncated INTEGER NOT NULL DEFAULT 0,
  binary INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
) STRICT;
CREATE INDEX idx_thread_changes_thread_run ON thread_changes(thread_id, run_id);
)";

// A short-lived table: step 8 moves its rows into `artifacts` and drops it.
constexpr std::string_view kMigration7 = R"(
CREATE TABLE designs (
  id TEXT PRIMARY KEY NOT NULL,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  thread_id TEXT,
  run_id TEXT,
  slug TEXT NOT NULL,
  title TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT {now},
  updated_at TEXT NOT NULL DEFAULT {now},
  UNIQUE (project_id, slug)
) STRICT;
CREATE INDEX idx_designs_project ON designs(project_id, updated_at DESC);
)";

// The folder table has to exist before rows can point to it. A column added with a reference must
// default to NULL while foreign keys are enforced, so existing threads start outside any folder.
// Deleting a folder returns its threads to that state instead of deleting them.
constexpr std::string_view kMigration9 = R"(
ALTER TABLE threads ADD COLUMN branch_name TEXT;
CREATE TABLE thread_folders (
  id TEXT PRIMARY KEY NOT NULL,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT {now},
  updated_at TEXT NOT NULL DEFAULT {now}
) STRICT;
CREATE INDEX idx_thread_folders_project ON thread_folders(project_id, name);
ALTER TABLE threads ADD COLUMN folder_id TEXT REFERENCES thread_folders(id) ON DELETE SET NULL;
)";

// A run can now point to another run in the same table. Deleting a parent deletes its children,
// and theirs in turn; the index spares SQLite a full scan for each deleted run. Existing runs get
// NULL and so have no parent.
constexpr std::string_view kMigration10 = R"(
ALTER TABLE agent_runs ADD COLUMN parent_run_id TEXT REFERENCES agent_runs(id) ON DELETE CASCADE;
ALTER TABLE agent_runs ADD COLUMN spawn_label TEXT;
CREATE INDEX idx_runs_parent ON agent_runs(parent_run_id);
)";

// Rebuilt because repo_path loses its NOT NULL. Every existing project becomes kind 'code'.
// Threads, artifacts and folders refer to `projects` with ON DELETE CASCADE, so dropping it with
// foreign keys enforced would delete them all; the step therefore runs with the flag set.
constexpr std::string_view kMigration12Projects = R"(
CREATE TABLE projects_v12 (
  id TEXT PRIMARY KEY NOT NULL,
  name TEXT NOT NULL,
  repo_path TEXT,
  repo_name TEXT NOT NULL DEFAULT '',
  kind TEXT NOT NULL DEFAULT 'code' CHECK (kind IN ('code', 'venture')),
  default_flow_id TEXT,
  created_at TEXT NOT NULL DEFAULT {now},
  updated_at TEXT NOT NULL DEFAULT {now}
) STRICT;
INSERT INTO projects_v12 (id, name, repo_path, repo_name, kind, default_flow_id, created_at, updated_at)
  SELECT id, name, repo_path, repo_name, 'code', default_flow_id, created_at, updated_at FROM projects;
DROP TABLE projects;
ALTER TABLE projects_v12 RENAME TO projects;
)";

// Versions belong to their artifact and go with it, but they outlive the thread and run that
// produced them, whose ids become NULL. `venture_state` holds at most one row per project because
// project_id is its primary key, and deleting an artifact empties the slot that named it. The
// UNIQUE constraints on evidence and assumptions refuse a second row with the same claim and
// source, or the same statement, within a project.
constexpr std::string_view kMigration13 = R"(
CREATE TABLE artifact_versions (
  id TEXT PRIMARY KEY NOT NULL,
  artifact_id TEXT NOT NULL REFERENCES artifacts(id) ON DELETE CASCADE,
  thread_id TEXT REFERENCES threads(id) ON DELETE SET NULL,
  run_id TEXT REFERENCES agent_runs(id) ON DELETE SET NULL,
  version INTEGER NOT NULL,
  content TEXT NOT NULL,
  superseded_by TEXT REFERENCES artifact_versions(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL DEFAULT {now},
  UNIQUE (artifact_id, version)
) STRICT;
CREATE INDEX idx_artifact_versions_artifact ON artifact_versions(artifact_id, version DESC);
CREATE TABLE venture_state (
  project_id TEXT PRIMARY KEY NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  current_phase INTEGER NOT NULL DEFAULT 0 CHECK (current_phase BETWEEN 0 AND 8),
  idea_brief TEXT REFERENCES artifacts(id) ON DELETE SET NULL,
  problem_frame TEXT REFERENCES artifacts(id) ON DELETE SET NULL,
  icp TEXT REFERENCES artifacts(id) ON DELETE SET NULL,
  market_memo TEXT REFERENCES artifacts(id) ON DELETE SET NULL,
  competitor_map TEXT REFERENCES artifacts(id) ON DELETE SET NULL,
  validation_roadmap TEXT REFERENCES artifacts(id) ON DELETE SET NULL,
  strategy_memo TEXT REFERENCES artifacts(id) ON DELETE SET NULL,
  mvp_scope TEXT REFERENCES artifacts(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL DEFAULT {now},
  updated_at TEXT NOT NULL DEFAULT {now}
) STRICT;
CREATE TABLE evidence (
  id TEXT PRIMARY KEY NOT NULL,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  run_id TEXT REFERENCES agent_runs(id) ON DELETE SET NULL,
  claim TEXT NOT NULL,
  source_type TEXT NOT NULL CHECK (source_type IN
    ('local_document', 'web', 'user_input', 'interview', 'experiment', 'assumption')),
  source TEXT NOT NULL,
  date TEXT,
  confidence TEXT NOT NULL CHECK (confidence IN ('low', 'medium', 'high')),
  relevance TEXT NOT NULL DEFAULT '',
  supports TEXT NOT NULL DEFAULT '[]' CHECK (json_valid(supports)),
  contradicts TEXT NOT NULL DEFAULT '[]' CHECK (json_valid(contradicts)),
  created_at TEXT NOT NULL DEFAULT {now},
  updated_at TEXT NOT NULL DEFAULT {now},
  UNIQUE (project_id, claim, source)
) STRICT;
CREATE INDEX idx_evidence_project ON evidence(project_id, created_at DESC);
CREATE TABLE assumptions (
  id TEXT PRIMARY KEY NOT NULL,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  statement TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'untested' CHECK (status IN
    ('untested', 'testing', 'validated', 'invalidated')),
  risk_rank INTEGER NOT NULL DEFAULT 0,
  source_run_id TEXT REFERENCES agent_runs(id) ON DELETE SET NULL,
  source_artifact_id TEXT REFERENCES artifacts(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL DEFAULT {now},
  updated_at TEXT NOT NULL DEFAULT {now},
  UNIQUE (project_id, statement)
) STRICT;
CREATE INDEX idx_assumptions_project ON assumptions(project_id, risk_rank DESC, updated_at DESC);
CREATE TABLE venture_documents (
  id TEXT PRIMARY KEY NOT NULL,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  path TEXT NOT NULL,
  doc_type TEXT NOT NULL,
  added_at TEXT NOT NULL DEFAULT {now},
  UNIQUE (project_id, path)
) STRICT;
CREATE INDEX idx_venture_documents_project ON venture_documents(project_id, added_at DESC);
)";

// A session that is not JSON would fail the new check and so block this step for good; it is
// carried over as no session, which is how the thread reader treats it anyway.
constexpr std::string_view kMigration14 = R"(
CREATE TABLE threads_v14 (
  id TEXT PRIMARY KEY NOT NULL,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  archived INTEGER NOT NULL DEFAULT 0 CHECK (archived IN (0, 1)),
  flow_id TEXT,
  created_at TEXT NOT NULL DEFAULT {now},
  updated_at TEXT NOT NULL DEFAULT {now},
  session TEXT CHECK (session IS NULL OR json_valid(session)),
  auto_title_generated_at TEXT,
  title_manually_edited INTEGER NOT NULL DEFAULT 0 CHECK (title_manually_edited IN (0, 1)),
  kind TEXT NOT NULL DEFAULT 'build' CHECK (kind IN ('build', 'product-design', 'founder')),
  branch_name TEXT,
  folder_id TEXT REFERENCES thread_folders(id) ON DELETE SET NULL
) STRICT;
INSERT INTO threads_v14 (id, project_id, title, archived, flow_id, created_at, updated_at, session,
    auto_title_generated_at, title_manually_edited, kind, branch_name, folder_id)
  SELECT id, project_id, title, archived, flow_id, created_at, updated_at,
    CASE WHEN session IS NULL OR json_valid(session) THEN session END,
    auto_title_generated_at, title_manually_edited, kind, branch_name, folder_id
  FROM threads;
DROP TABLE threads;
ALTER TABLE threads_v14 RENAME TO threads;
CREATE INDEX idx_threads_project ON threads(project_id, archived, updated_at DESC);
CREATE INDEX idx_threads_folder ON threads(folder_id, archived, updated_at DESC);
CREATE TABLE phase_gates (
  id TEXT PRIMARY KEY NOT NULL,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  phase INTEGER NOT NULL CHECK (phase BETWEEN 0 AND 8),
  verdict TEXT NOT NULL CHECK (verdict IN
    ('advance', 'loop_back', 'pivot', 'kill', 'build', 'validate')),
  target_phase INTEGER CHECK (target_phase IS NULL OR target_phase BETWEEN 0 AND 8),
  rationale TEXT NOT NULL,
  recommendation TEXT NOT NULL DEFAULT '',
  evidence_snapshot TEXT NOT NULL DEFAULT '{"evidence":[],"assumptions":[]}'
    CHECK (json_valid(evidence_snapshot)),
  decided_at TEXT NOT NULL DEFAULT {now}
) STRICT;
CREATE INDEX idx_phase_gates_project ON phase_gates(project_id, phase, decided_at DESC);
)";

// The identity is an index of its own because a UNIQUE constraint in the table takes no
// expressions. SQLite treats NULLs as different from each other, so without ifnull two experiments
// with no assumption, no artifact and the same threshold would both be accepted in one project;
// with it the second is refused.
constexpr std::string_view kMigration15 = R"(
CREATE TABLE experiments (
  id TEXT PRIMARY KEY NOT NULL,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  assumption_id TEXT REFERENCES assumptions(id) ON DELETE SET NULL,
  design_artifact_id TEXT REFERENCES artifacts(id) ON DELETE SET NULL,
  status TEXT NOT NULL DEFAULT 'planned' CHECK (status IN
    ('planned', 'running', 'completed', 'cancelled')),
  result TEXT NOT NULL DEFAULT '',
  decided_threshold TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT {now},
  updated_at TEXT NOT NULL DEFAULT {now}
) STRICT;
CREATE INDEX idx_experiments_project ON experiments(project_id, status, updated_at DESC);
CREATE UNIQUE INDEX idx_experiments_identity ON experiments(
  project_id, ifnull(assumption_id, ''), ifnull(design_artifact_id, ''), decided_threshold);
)";

// Three more slots that behave like those of step 13: NULL for existing projects, and emptied
// again when their artifact is deleted.
constexpr std::string_view kMigration17 = R"(
ALTER TABLE venture_state ADD COLUMN prd TEXT REFERENCES artifacts(id) ON DELETE SET NULL;
ALTER TABLE venture_state ADD COLUMN ux_flow TEXT REFERENCES artifacts(id) ON DELETE SET NULL;
ALTER TABLE venture_state ADD COLUMN feasibility_memo TEXT REFERENCES artifacts(id) ON DELETE SET NULL;
)";

// Must run before the SQL of step 14, which turns these sessions into NULL and leaves no trace of
// which threads were affected. The condition selects exactly the rows that step's CASE blanks; a
// thread without a session is not malformed. With no such thread the list is empty, and a failed
// query is passed on as an error.
DbResult<std::vector<std::string>> note_malformed_sessions(Connection& connection) {
  auto statement = TRY(connection.prepare(
      "SELECT id FROM threads WHERE session IS NOT NULL AND NOT json_valid(session)"));
  auto ids = TRY(statement.all([](const Row& row) { return row.text_at(0); }));
  std::vector<std::string> notes;
  for (const auto& id : ids) {
    notes.push_back(fmt::format(
        "[db] thread {} had a malformed stored session; it was carried over as no session", id));
  }
  return notes;
}

// The order of the `add` calls is the version order. A new step belongs at the end: one inserted
// earlier would renumber all that follow.
std::vector<Migration> build_migrations() {
  std::vector<Migration> steps;
  // Numbers a step by the count so far plus one, so the first gets 1 and the last below 17. Every
  // text passes through `with_now`, so any of them may use {now}. Foreign keys stay enforced
  // unless the caller says otherwise, and the hook starts out empty.
  auto add = [&](std::string sql, bool foreign_keys_off = false) {
    steps.push_back(
        Migration{static_cast<int>(steps.size()) + 1, foreign_keys_off, with_now(sql), nullptr});
  };
  add(std::string(kMigration1));
  add("ALTER TABLE agents ADD COLUMN effort TEXT;");
  // Added without a JSON check; step 14 brings the check in when it rebuilds the table.
  add("ALTER TABLE threads ADD COLUMN session TEXT;");
  add("ALTER TABLE agents DROP COLUMN write_access;");
  add(std::string(kMigration5));
  // SQLite adds a NOT NULL column only with a default other than NULL; existing threads take the 0
  // and count as not edited by hand.
  add("ALTER TABLE threads ADD COLUMN auto_title_generated_at TEXT;\n"
      "ALTER TABLE threads ADD COLUMN title_manually_edited INTEGER NOT NULL DEFAULT 0"
      " CHECK (title_manually_edited IN (0, 1));");
  add(std::string(kMigration7));
  // Every design becomes an artifact of kind 'prototype' under its old id. Designs were unique by
  // project and slug, so the copies cannot clash under the wider key of project, kind and slug.
  // The copy has to come before the DROP.
  add("ALTER TABLE threads ADD COLUMN kind TEXT NOT NULL DEFAULT 'build'"
      " CHECK (kind IN ('build', 'product-design'));\n" +
      artifacts_table("artifacts", kKinds3) + std::string(kArtifactsIndex) +
      fmt::format("INSERT INTO artifacts ({}) SELECT id, project_id, thread_id, run_id,"
                  " 'prototype', slug, title, created_at, updated_at FROM designs;\n",
                  kArtifactColumns) +
      "DROP TABLE designs;\n" + std::string(kThreadArtifactsTable));
  add(std::string(kMigration9));
  add(std::string(kMigration10));
  // Runs with foreign keys enforced, so a plain rebuild would lose all attachments to the cascade.
  // At this point `thread_artifacts` is the only table that refers to `artifacts`, so saving it is
  // enough.
  add(rebuild_artifacts_keeping_links("v11", kKinds6));
  // `projects` comes first, so the new `artifacts` is created when the rebuilt table already bears
  // its final name.
  add(std::string(kMigration12Projects) + rebuild_artifacts_keeping_links("v12", kKinds11), true);
  add(std::string(kMigration13));
  // Foreign keys are off because messages, runs and attachments refer to `threads` with ON DELETE
  // CASCADE and would be deleted along with the old table.
  add(std::string(kMigration14), true);
  // back() is the step just added, so this line must stay directly behind its `add`.
  steps.back().prepare = note_malformed_sessions;
  add(std::string(kMigration15));
  // With foreign keys off the DROP cascades nowhere, so attachments, versions and venture slots
  // keep their ids and find the same rows under the same table name. Saving the attachments first
  // is not needed here.
  add(rebuild_artifacts("v16", kKinds12), true);
  add(std::string(kMigration17));
  return steps;
}

}  // namespace

// Built on the first call, which C++ makes safe when threads race for it, and kept until the
// program ends, so callers may hold on to the reference.
const std::vector<Migration>& migrations() {
  static const std::vector<Migration> steps = build_migrations();
  return steps;
}

}  // namespace vorlik::db
