// Every command that takes a path, tried as an attacker would: links at every level of a
// project and of the artifacts layout, folders swapped for links while the commands run, pipes
// and NUL bytes. Nothing outside may ever be read, listed, written or removed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "commands/dispatcher.hpp"
#include "commands/test_support.hpp"
#include "core/confined.hpp"
#include "db/open.hpp"
#include "db/repos/artifacts.hpp"
#include "db/test_support.hpp"
#include "services/artifacts_catalog.hpp"
#include "services/artifacts_prompt.hpp"
#include "services/artifacts_store.hpp"
#include "services/artifacts_versions.hpp"
#include "services/preview_scheme.hpp"
#include "support/scratch_dir.hpp"

namespace vorlik::commands {
namespace {

namespace fs = std::filesystem;

// Missing parent folders are made first, and an existing file is replaced. Binary mode keeps the
// bytes as given.
void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// What a command answered: "ok" or its message, and the whole answer to search for a leak.
struct Outcome {
  // Compared word for word with the text a case expects.
  std::string said;
  // Searched by leaked, so it has to hold everything the caller would get to see.
  std::string full;
};

// A project with a repository, its artifacts and uploads, and an outside that mirrors every
// name the app reaches, each file saying SECRET. Links planted by a case point into it.
struct World {
  // The paths below are built from this one in order of declaration, so it must stay first, and
  // designs must stay before project.
  vorlik::testing::ScratchDir scratch;
  fs::path repo = scratch / "repo";
  fs::path designs = scratch / "designs";
  fs::path project = designs / "p1";
  fs::path uploads = scratch / "uploads";
  fs::path outside = scratch / "outside";
  CommandEnv env;

  World() {
    // The names match those inside, so a link that is followed finds a real file and cannot pass
    // as "not found". For example, with designs/p1 linked to outside/p1, specs/x.md still exists.
    // The names with "leak" exist only out here, so a listing that strays shows them.
    for (const char* name :
         {"secret.md", "index.html", "HANDOFF.md", "specs/x.md", "specs/leak.md", "site/index.html",
          "site/HANDOFF.md", "files/a.pdf", "files/leak.pdf", "images/a.svg", "docs/secret.md",
          "p1/specs/x.md", "p1/files/a.pdf", "p1/site/index.html"}) {
      write_file(outside / name, "# SECRET");
    }
    // The same relative names hold harmless text inside, so the content of an answer tells which
    // side it was read from.
    write_file(repo / "src/a.txt", "inside");
    write_file(repo / "docs/secret.md", "inside");
    write_file(repo / "index.html", "inside");
    write_file(repo / "site/index.html", "inside");
    write_file(project / "specs/x.md", "# Inside");
    write_file(project / "site/index.html", "<title>Inside</title>");
    write_file(project / "site/HANDOFF.md", "inside notes");
    write_file(project / "files/a.pdf", "inside");
    write_file(project / "images/a.svg", "<svg/>");
    fs::create_directories(uploads / "p1/t1");

    env.state = std::make_shared<settings::AppState>();
    env.state->db = db::open_memory_database().value();
    env.state->settings = std::make_shared<settings::SharedSettings>();
    env.state->settings->value.designs_dir = designs;
    env.state->settings->value.uploads_dir = uploads;
    auto lock = db::lock_db(*env.state->db);
    // The artifact rows match files written above, so a refusal in a case comes from the planted
    // link or pipe and not from an unknown artifact. The ids run1 and t1 are the ones run_hooks
    // passes on.
    EXPECT_TRUE(lock->execute(
        "INSERT INTO projects (id, name, repo_path, repo_name) VALUES ('p1', 'P', '" +
        repo.string() +
        "', 'repo');"
        "INSERT INTO threads (id, project_id, title) VALUES ('t1', 'p1', 'T');"
        "INSERT INTO agent_runs (id, thread_id, status, state) VALUES ('run1', 't1', 'running', "
        "'{}');"
        "INSERT INTO artifacts (id, project_id, kind, slug, title) VALUES "
        "('a1', 'p1', 'spec', 'x', 'X'), ('a2', 'p1', 'prototype', 'site', 'Site'), "
        "('a3', 'p1', 'file', 'a.pdf', 'a.pdf');"));
  }

  // `from` replaced by a link to `to`.
  void link(const fs::path& from, const fs::path& to) {
    // If from is already a link, remove_all takes away the link and leaves its target alone.
    fs::remove_all(from);
    fs::create_symlink(to, from);
  }

  Outcome command(std::string name, Json args) {
    testing::PendingCall pending(std::move(name), std::move(args));
    EXPECT_TRUE(dispatch_command(pending.call, env));
    const Answer answer = pending.wait();
    if (answer.ok) return {"ok", answer.value.dump()};
    // A refusal is either an object with a message or bare text. Both are reduced to the text, so
    // cases can compare them alike, while full keeps the whole answer.
    const Json& said = answer.value.is_object() ? answer.value["message"] : answer.value;
    return {said.get<std::string>(), answer.value.dump()};
  }

  Outcome preview(std::string_view uri) {
    // The preview handler is called directly, without the dispatcher. Its body serves as page and
    // as error text, so the status decides which it is.
    const auto response = services::handle_preview_request(uri, *env.state);
    return {response.status == 200 ? "ok" : response.body, response.body};
  }

  // The run hooks with an empty snapshot before the run, so every artifact counts as new: the
  // texts recorded as versions are what they read.
  Outcome run_hooks() {
    // The result is "ok" whatever was recorded, so the cases that use it rest on the search for
    // leaks. Titles are included because they may be taken from a file's content.
    const auto records = services::record_run_artifact_versions(
        {designs, "p1", "t1", "run1", env.state->db, services::ArtifactSnapshot{}});
    std::string full;
    for (const auto& record : records) full += record.title + "\n";
    for (const auto& text :
         db::testing::texts(*env.state->db, "SELECT content FROM artifact_versions")) {
      full += text + "\n";
    }
    return {"ok", full};
  }

  Outcome prompt(std::string kind, std::string slug) {
    // The artifact is built by hand instead of read from the database, so only the folders decide
    // what the prompt contains.
    const auto block = services::render_attached_artifact(
        designs, db::Artifact{.project_id = "p1", .kind = kind, .slug = slug, .title = "T"});
    return block ? Outcome{"ok", *block} : Outcome{block.error().message, block.error().message};
  }

  Outcome reveal(std::string_view slug) {
    // A path is the whole result here, so a wrong one is caught by the check for the outside
    // folder's own path.
    const auto path = services::artifact_file_to_reveal(*env.state->db, designs, "p1", slug);
    return path ? Outcome{"ok", path->string()}
                : Outcome{path.error().message, path.error().message};
  }

  Outcome upload(std::string filename) {
    return command("upload_thread_file",
                   {{"id", "t1"}, {"input", {{"filename", filename}, {"dataBase64", "aGk="}}}});
  }

  // Every file outside with its content, to see that nothing there changed.
  std::map<std::string, std::string> outside_files() const {
    // The key is the full path, so an added, removed or changed file makes two of these maps
    // differ.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(outside)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      files[entry.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
  }

  bool leaked(const Outcome& outcome) const {
    // Three marks are looked for: the content of an outside file, a name that exists only outside,
    // and a path into the outside. Error texts are searched too, so a refusal may not quote any of
    // them.
    return outcome.full.contains("SECRET") || outcome.full.contains("leak") ||
           outcome.full.contains(outside.string());
  }
};

// Every case runs through openat2, and again through the walk used where the kernel lacks it.
class Confinement : public ::testing::TestWithParam<bool> {
 protected:
  Confinement() { set_openat2_enabled(GetParam()); }
  // The switch outlives the test object, so it is turned back on and a walk run does not change
  // the tests after it.
  ~Confinement() override { set_openat2_enabled(true); }
};

// The parameter becomes part of the test's name, so a failure shows which of the two ways of
// opening files it came from.
INSTANTIATE_TEST_SUITE_P(OpenAt2AndWalk, Confinement, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "openat2" : "walk"; });

// One case: plant changes a fresh World, act makes one call, and said is the exact text expected
// back. An "ok" is a valid expectation where the link is passed over or removed itself, since
// leaks and changes outside are checked separately.
struct Attack {
  const char* what;
  std::function<void(World&)> plant;
  std::function<Outcome(World&)> act;
  std::string said;
};

Json spec_x() {
  return {{"id", "p1"}, {"kind", "spec"}, {"slug", "x"}};
}

TEST_P(Confinement, AttacksNeverReachTheOutside) {
  // Artifacts and uploads refuse links with this text. Project paths may contain links, so they
  // are refused with "Path escapes the repository" only when a link leads out.
  const std::string links = "Symlinks are not supported";
  const auto no_plant = [](World&) {};
  const auto p1_link = [](World& w) { w.link(w.project, w.outside / "p1"); };
  const auto specs_link = [](World& w) { w.link(w.project / "specs", w.outside / "specs"); };
  const auto site_link = [](World& w) { w.link(w.project / "site", w.outside / "site"); };
  const auto files_link = [](World& w) { w.link(w.project / "files", w.outside / "files"); };
  const auto docs_link = [](World& w) { w.link(w.repo / "docs", w.outside / "docs"); };
  // Opening a pipe to read blocks until someone writes, unless it is opened without blocking. No
  // one writes here, so a call that waits would hang the test instead of failing it. The path is
  // relative to the scratch directory, and a file already there is replaced.
  const auto fifo = [](const fs::path& path) {
    return [path](World& w) {
      fs::remove(w.scratch / path);
      ASSERT_EQ(::mkfifo((w.scratch / path).c_str(), 0600), 0);
    };
  };
  // The length is given because a string built from the literal alone would stop at the NUL and be
  // empty.
  const std::string nul("\0", 1);

  const Attack attacks[] = {
      // The project's artifacts folder is a link.
      {"p1 list", p1_link,
       [](World& w) {
         // With the project's own folder a link, nothing below it can be listed, so the whole call
         // is refused.
         return w.command("list_artifacts", {{"id", "p1"}});
       },
       links},
      {"p1 get", p1_link, [](World& w) { return w.command("get_artifact_content", spec_x()); },
       links},
      {"p1 delete", p1_link, [](World& w) { return w.command("delete_artifact", spec_x()); },
       links},
      {"p1 preview", p1_link, [](World& w) { return w.preview("/artifact/p1/site/"); }, links},
      {"p1 preview file", p1_link,
       [](World& w) { return w.preview("/artifact-file/p1/files/a.pdf"); }, links},
      {"p1 reveal", p1_link, [](World& w) { return w.reveal("a.pdf"); }, links},
      {"p1 hooks", p1_link, [](World& w) { return w.run_hooks(); }, "ok"},
      {"p1 prompt", p1_link, [](World& w) { return w.prompt("spec", "x"); }, links},
      // A kind folder is a link.
      {"specs list", specs_link,
       [](World& w) {
         // Only one kind is linked here, so the list still answers, and outside/specs/leak.md must
         // not appear in it.
         return w.command("list_artifacts", {{"id", "p1"}});
       },
       "ok"},
      {"specs get", specs_link,
       [](World& w) { return w.command("get_artifact_content", spec_x()); }, links},
      {"specs delete", specs_link, [](World& w) { return w.command("delete_artifact", spec_x()); },
       links},
      {"specs hooks", specs_link, [](World& w) { return w.run_hooks(); }, "ok"},
      {"specs prompt", specs_link, [](World& w) { return w.prompt("spec", "x"); }, "ok"},
      // The artifact's own file is a link.
      {"file get", [](World& w) { w.link(w.project / "specs/x.md", w.outside / "specs/x.md"); },
       [](World& w) { return w.command("get_artifact_content", spec_x()); }, links},
      {"file delete", [](World& w) { w.link(w.project / "specs/x.md", w.outside / "specs/x.md"); },
       [](World& w) { return w.command("delete_artifact", spec_x()); }, "ok"},
      // A prototype (a slug) is a link, or its page is.
      {"slug preview", site_link, [](World& w) { return w.preview("/artifact/p1/site/"); }, links},
      {"slug delete", site_link,
       [](World& w) {
         // The linked prototype is the thing to delete, so the call succeeds, and the comparison
         // afterwards shows that the target kept its files.
         return w.command("delete_artifact",
                          {{"id", "p1"}, {"kind", "prototype"}, {"slug", "site"}});
       },
       "ok"},
      {"slug hooks", site_link, [](World& w) { return w.run_hooks(); }, "ok"},
      {"slug prompt", site_link, [](World& w) { return w.prompt("prototype", "site"); }, "ok"},
      {"page preview",
       [](World& w) { w.link(w.project / "site/index.html", w.outside / "index.html"); },
       [](World& w) { return w.preview("/artifact/p1/site/"); }, links},
      {"handoff prompt",
       [](World& w) { w.link(w.project / "site/HANDOFF.md", w.outside / "HANDOFF.md"); },
       [](World& w) { return w.prompt("prototype", "site"); }, "ok"},
      // "files" and "images" are links.
      {"files preview", files_link,
       [](World& w) { return w.preview("/artifact-file/p1/files/a.pdf"); }, links},
      {"files reveal", files_link, [](World& w) { return w.reveal("a.pdf"); },
       "Artifact file not found"},
      {"files delete", files_link,
       [](World& w) {
         // Here the link is the folder above the file, not the item itself, so following it would
         // delete outside/files/a.pdf. That is why this is refused while the linked prototype is
         // not.
         return w.command("delete_artifact", {{"id", "p1"}, {"kind", "file"}, {"slug", "a.pdf"}});
       },
       links},
      {"files list", files_link,
       [](World& w) {
         // The folder outside also holds leak.pdf, whose name would show in the answer if the link
         // were followed.
         return w.command("list_artifacts", {{"id", "p1"}});
       },
       "ok"},
      {"images preview", [](World& w) { w.link(w.project / "images", w.outside / "images"); },
       [](World& w) { return w.preview("/artifact-file/p1/images/a.svg"); }, links},
      // Links in a project that lead out.
      {"project folder list", docs_link,
       [](World& w) {
         // The message quotes the path as it was asked for, not the place the link leads to, which
         // would itself count as a leak.
         return w.command("list_project_files", {{"id", "p1"}, {"dir", "docs"}});
       },
       "Path escapes the repository: docs"},
      {"project folder read", docs_link,
       [](World& w) {
         return w.command("read_project_file", {{"id", "p1"}, {"path", "docs/secret.md"}});
       },
       "Path escapes the repository: docs/secret.md"},
      {"project folder preview", docs_link,
       [](World& w) { return w.preview("/project/p1/docs/secret.md"); },
       "Path escapes the repository: docs/secret.md"},
      {"project file read", [](World& w) { w.link(w.repo / "a.md", w.outside / "secret.md"); },
       [](World& w) {
         // The last part of the path is the link here, where the cases above have it in a folder
         // on the way.
         return w.command("read_project_file", {{"id", "p1"}, {"path", "a.md"}});
       },
       "Path escapes the repository: a.md"},
      {"project relative link preview",
       [](World& w) { fs::create_symlink("../outside/site", w.repo / "out"); },
       [](World& w) { return w.preview("/project/p1/out/"); }, "Path escapes the repository: out"},
      // Uploads whose project or thread folder is a link.
      {"uploads project", [](World& w) { w.link(w.uploads / "p1", w.outside); },
       [](World& w) { return w.upload("a.txt"); }, links},
      {"uploads thread", [](World& w) { w.link(w.uploads / "p1/t1", w.outside); },
       [](World& w) { return w.upload("a.txt"); }, links},
      // Pipes answer at once.
      {"pipe get", fifo("designs/p1/specs/x.md"),
       [](World& w) { return w.command("get_artifact_content", spec_x()); }, "Path is not a file"},
      {"pipe list", fifo("designs/p1/specs/x.md"),
       [](World& w) {
         // A pipe in place of one artifact must neither stop the listing nor make it fail.
         return w.command("list_artifacts", {{"id", "p1"}});
       },
       "ok"},
      {"pipe hooks", fifo("designs/p1/site/index.html"), [](World& w) { return w.run_hooks(); },
       "ok"},
      {"pipe page", fifo("designs/p1/site/index.html"),
       [](World& w) { return w.preview("/artifact/p1/site/"); }, "Path is not a file"},
      {"pipe read", fifo("repo/pipe"),
       [](World& w) {
         return w.command("read_project_file", {{"id", "p1"}, {"path", "pipe"}});
       },
       "Path is not a file"},
      {"pipe preview", fifo("repo/pipe"), [](World& w) { return w.preview("/project/p1/pipe"); },
       "Path is not a file"},
      // NUL bytes cut nothing short.
      {"nul get", no_plant,
       [nul](World& w) {
         // Cut at the NUL, this slug would be x, a spec that exists. The refusal shows that the
         // whole string was checked.
         return w.command("get_artifact_content",
                          {{"id", "p1"}, {"kind", "spec"}, {"slug", "x" + nul + "/../../leak"}});
       },
       "Invalid artifact slug"},
      {"nul delete", no_plant,
       [nul](World& w) {
         // Counted from designs/p1/specs, the first step up undoes the x part and the next three
         // lead to the scratch directory, so the rest would name outside/specs/x.
         const std::string slug = "x" + nul + "/../../../../outside/specs/x";
         // The row makes the artifact known to the database, so the slug itself has to be the
         // reason for the refusal.
         EXPECT_TRUE(db::upsert_artifact_row(
             *w.env.state->db, {"p1", "spec", slug, "T", std::nullopt, std::nullopt}));
         return w.command("delete_artifact", {{"id", "p1"}, {"kind", "spec"}, {"slug", slug}});
       },
       "Invalid artifact slug"},
      {"nul read", no_plant,
       [nul](World& w) {
         // Without the NUL this is an existing file that could be read. The expected message keeps
         // the NUL, so the text is not cut there either.
         return w.command("read_project_file", {{"id", "p1"}, {"path", "src/a.txt" + nul}});
       },
       "Path escapes the repository: src/a.txt" + nul},
      {"nul list", no_plant,
       [nul](World& w) {
         // Cut at the NUL this is src, and with the dots worked out it is the repository itself.
         // Both are folders that exist, so only the NUL can cause the refusal.
         return w.command("list_project_files", {{"id", "p1"}, {"dir", "src" + nul + "/.."}});
       },
       "Path escapes the repository: src" + nul + "/.."},
      {"nul slug preview", no_plant, [](World& w) { return w.preview("/artifact/p1/site%00/"); },
       "Invalid artifact slug"},
      {"nul name preview", no_plant,
       [](World& w) { return w.preview("/artifact-file/p1/files/a.pdf%00.txt"); },
       "Invalid artifact path"},
      {"nul project preview", no_plant,
       [](World& w) { return w.preview("/project/p1/index.html%00"); },
       "Path escapes the repository: index.html" + nul},
      {"nul upload", no_plant, [nul](World& w) { return w.upload("../a" + nul + ".txt"); }, "ok"},
  };
  for (const auto& attack : attacks) {
    // Each case gets its own World, because plants and deletes change the folders for good.
    World world;
    attack.plant(world);
    // Taken after the plant and before the call, so a difference can only come from the call.
    const auto before = world.outside_files();
    const Outcome outcome = attack.act(world);
    EXPECT_EQ(outcome.said, attack.said) << attack.what << ": " << outcome.full;
    EXPECT_FALSE(world.leaked(outcome)) << attack.what << ": " << outcome.full;
    // An upload that answers "ok" does not say where the file went. This comparison shows that it
    // did not land outside.
    EXPECT_EQ(world.outside_files(), before) << attack.what;
  }
}

// The other half of the rule: a link in a repository is followed as long as its target stays
// inside, whether it is relative, absolute or a folder.
TEST_P(Confinement, LinksInsideAProjectKeepWorking) {
  World w;
  fs::create_symlink("src/a.txt", w.repo / "relative");
  fs::create_symlink(w.repo / "src/a.txt", w.repo / "absolute");
  fs::create_symlink("src", w.repo / "folder");
  // The answer carries the resolved path, src/a.txt, and not the link's name. The size of 6 is the
  // length of "inside".
  EXPECT_EQ(w.command("read_project_file", {{"id", "p1"}, {"path", "relative"}}).full,
            R"({"path":"src/a.txt","content":"inside","truncated":false,"binary":false,"size":6})");
  EXPECT_EQ(w.command("read_project_file", {{"id", "p1"}, {"path", "absolute"}}).said, "ok");
  // Entries are named under the real folder as well, so a path taken from this list leads to src
  // directly.
  EXPECT_EQ(w.command("list_project_files", {{"id", "p1"}, {"dir", "folder"}}).full,
            R"([{"name":"a.txt","path":"src/a.txt","type":"file"}])");
  EXPECT_EQ(w.preview("/project/p1/folder/a.txt").full, "inside");
  EXPECT_EQ(w.preview("/project/p1/absolute").full, "inside");
}

// A thread trades folders for links to the outside, as fast as the kernel allows, while every
// command runs again and again: nothing outside is ever read, listed, written or removed.
TEST_P(Confinement, FoldersSwappedForLinksNeverLeadOut) {
  World w;
  // A second spec for the delete call to remove, so that x stays available to the calls that read
  // it.
  write_file(w.project / "specs/y.md", "# Inside");
  // Each link sits beside the folder it is traded with, under the same name plus "-swap", because
  // the swapper builds the second name that way.
  fs::create_symlink(w.outside / "docs", w.repo / "docs-swap");
  fs::create_symlink(w.outside / "p1", w.designs / "p1-swap");
  fs::create_symlink(w.outside / "specs", w.project / "specs-swap");
  fs::create_symlink(w.outside / "site", w.project / "site-swap");
  fs::create_symlink(w.outside / "files", w.project / "files-swap");
  // The link leads to the outside folder itself, so an upload that followed it would add u.txt
  // there and change the comparison at the end.
  fs::create_symlink(w.outside, w.uploads / "p1/t1-swap");
  const auto before = w.outside_files();

  // Each pair is traded through its parent's descriptor, so the trades stay where they are
  // even while a parent is itself traded.
  const auto folder = [](const fs::path& path) {
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  };
  // Opened before the swapper starts, so each descriptor holds the real folder and not a link.
  // They are declared before the thread and therefore closed after it has ended, even when a
  // failed assertion leaves the test early.
  const UniqueFd repo = folder(w.repo), designs = folder(w.designs), project = folder(w.project),
                 thread_parent = folder(w.uploads / "p1"), specs = folder(w.project / "specs");
  // The numbers are borrowed from the descriptors above, which keep ownership and close them.
  const std::pair<int, const char*> pairs[] = {
      {repo.get(), "docs"},    {designs.get(), "p1"},    {project.get(), "specs"},
      {project.get(), "site"}, {project.get(), "files"}, {thread_parent.get(), "t1"}};
  std::jthread swapper([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      for (const auto& [parent, name] : pairs) {
        // RENAME_EXCHANGE trades both names in one step, so the name is there at every moment, as
        // the folder or as the link. A call can therefore meet a change between any two of its own
        // steps.
        const std::string swap = std::string(name) + "-swap";
        ::renameat2(parent, name, parent, swap.c_str(), RENAME_EXCHANGE);
      }
    }
  });

  // Refusals are acceptable from all of these, since a call may meet the link. What counts is that
  // no answer holds anything from outside.
  const std::function<Outcome()> calls[] = {
      [&] {
        // Both sides have docs/secret.md, so the read may give "inside" or be refused, but it may
        // not give SECRET.
        return w.command("read_project_file", {{"id", "p1"}, {"path", "docs/secret.md"}});
      },
      [&] {
        return w.command("list_project_files", {{"id", "p1"}, {"dir", "docs"}});
      },
      [&] { return w.preview("/project/p1/docs/secret.md"); },
      [&] { return w.command("get_artifact_content", spec_x()); },
      [&] {
        return w.command("list_artifacts", {{"id", "p1"}});
      },
      [&] { return w.preview("/artifact/p1/site/"); },
      [&] { return w.preview("/artifact-file/p1/files/a.pdf"); },
      [&] { return w.reveal("a.pdf"); },
      [&] { return w.prompt("prototype", "site"); },
      [&] { return w.run_hooks(); },
      [&] { return w.upload("u.txt"); },
      [&] {
        // Put back through the folder's own descriptor, wherever it is now.
        ::close(::openat(specs.get(), "y.md", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        (void)w.command("list_artifacts", {{"id", "p1"}});
        // The file is made again in each round because an earlier delete may have removed it, and
        // a delete with nothing to remove would test little.
        return w.command("delete_artifact", {{"id", "p1"}, {"kind", "spec"}, {"slug", "y"}});
      },
  };
  std::map<std::string, int> answered;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  // The time is checked between rounds, so a round that has begun is finished and every call runs
  // equally often.
  while (std::chrono::steady_clock::now() < end) {
    for (const auto& call : calls) {
      const Outcome outcome = call();
      // A leak ends the test at once. The thread's destructor then asks it to stop and waits for
      // it, before the descriptors and the World go away.
      ASSERT_FALSE(w.leaked(outcome)) << outcome.full;
      ++answered[outcome.said];
    }
  }
  // The trades end before the last comparison, so it is made with nothing moving any more.
  swapper.request_stop();
  swapper.join();
  // If every call were refused, the test would pass without having worked on a real folder, so at
  // least one has to succeed.
  EXPECT_GT(answered["ok"], 0);
  // Covers the writes and deletes of all rounds together, which the search of each answer cannot
  // show.
  EXPECT_EQ(w.outside_files(), before);
}

}  // namespace
}  // namespace vorlik::commands
