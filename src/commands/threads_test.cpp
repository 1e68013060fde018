/*
 * Tests creating, updating and listing threads through the dispatcher on an in-memory database.
 * The fixture adds a founder flow and a build flow to the projects of its base class, and its
 * helpers wrap the commands so that a test reads as a series of inputs and answers. Refusals are
 * compared as whole texts, and the tests also check that a refused call has written nothing. Runs
 * are registered by hand to stand for a working agent.
 */
#include "commands/threads.hpp"

#include <gtest/gtest.h>

#include "commands/thread_test_support.hpp"

namespace vorlik::commands {
namespace {

class ThreadsTest : public testing::ThreadCommandTest {
 protected:
  ThreadsTest() {
    add_flow("flow_founder", R"([{"id":"a","provider":"claude","role":"icp-agent"}])");
    add_flow("flow_build", R"([{"id":"a","provider":"claude","role":"coder"}])");
  }

  // Creates in the code project unless told otherwise; founder threads need "proj_venture". The
  // command must succeed.
  Json create(Json input, const std::string& project = "proj_code") {
    return ok("create_thread", {{"projectId", project}, {"input", std::move(input)}});
  }
  Json update(const Json& thread, Json patch) {
    return ok("update_thread", {{"id", thread["id"]}, {"input", std::move(patch)}});
  }
  // The counterpart of update for patches that must be refused; it returns the status and message
  // as one text.
  std::string refused_update(const Json& thread, Json patch) {
    return refusal("update_thread", {{"id", thread["id"]}, {"input", std::move(patch)}});
  }
  Json get(const Json& thread) { return ok("get_thread", {{"id", thread["id"]}}); }
  void add_folder(const std::string& id, const std::string& project) {
    db::testing::execute(db(), "INSERT INTO thread_folders (id, project_id, name) VALUES ('" + id +
                                   "', '" + project + "', 'F')");
  }
  // A build thread without flow in the assistant role.
  Json chat_thread() {
    return create({{"session", {{"provider", "claude"}, {"role", "assistant"}}}});
  }
};

TEST_F(ThreadsTest, WithoutInputABuildThreadWithTheDefaultSession) {
  Json thread = ok("create_thread", {{"projectId", "proj_code"}});
  EXPECT_TRUE(thread["id"].get<std::string>().starts_with("thr_"));
  EXPECT_EQ(thread["createdAt"], thread["updatedAt"]);
  // These three differ from run to run, so they are removed before the rest is compared as exact
  // text.
  for (const char* stamp : {"id", "createdAt", "updatedAt"}) thread.erase(stamp);
  EXPECT_EQ(thread.dump(),
            R"({"projectId":"proj_code","title":"New thread","archived":false,"kind":"build",)"
            R"("flowId":null,"session":{"provider":"claude","model":"","effort":null,"fast":false,)"
            R"("role":"coder"},"branchName":null,"folderId":null,"autoTitleGeneratedAt":null,)"
            R"("titleManuallyEdited":false})");
  // An input of null behaves like one that is missing.
  EXPECT_EQ(ok("create_thread", {{"projectId", "proj_code"}, {"input", nullptr}})["title"],
            "New thread");
}

TEST_F(ThreadsTest, CreateStoresTrimmedTitlesAndTheSessionAsGiven) {
  // Surrounding spaces are cut off, and a real title counts as edited by hand. A title of spaces
  // only falls back to the default and does not count as edited.
  Json titled = create({{"title", "  Plan  "}});
  EXPECT_EQ(titled["title"], "Plan");
  EXPECT_EQ(titled["titleManuallyEdited"], true);
  Json blank = create({{"title", "   "}});
  EXPECT_EQ(blank["title"], "New thread");
  EXPECT_EQ(blank["titleManuallyEdited"], false);

  // A session sent as null is stored as none, whereas leaving it out gives the default session of
  // the first test.
  EXPECT_EQ(create({{"session", nullptr}})["session"], nullptr);
  Json session = create({{"session", {{"provider", "codex"}, {"effort", "high"}, {"fast", true}}}});
  EXPECT_EQ(session["session"].dump(),
            R"({"provider":"codex","model":"","effort":"high","fast":true,"role":"coder"})");
  EXPECT_EQ(get(session)["session"], session["session"]) << "what is stored reads back";
  // Looks at the column itself: the defaults for model and role are written out in the stored
  // text, not filled in on reading.
  EXPECT_EQ(db::testing::texts(db(), "SELECT session FROM threads WHERE id = '" +
                                         session["id"].get<std::string>() + "'")[0],
            R"({"provider":"codex","model":"","effort":"high","fast":true,"role":"coder"})");
}

TEST_F(ThreadsTest, CreateRefusals) {
  struct Case {
    std::string project;
    Json input;
    std::string refusal;
  };
  // The order of the checks shows in the row with a missing project and a bad kind, which expects
  // the 404. The last three rows fail while the arguments are read, so they carry no status, and
  // the message names the outer argument `input` even when the fault lies deeper, as with the
  // session without a provider.
  const std::vector<Case> cases = {
      {"proj_code",
       {{"kind", "Build"}},
       "400 Invalid request: kind must be one of build, product-design, founder"},
      {"proj_missing", {{"kind", "Build"}}, "404 Project not found"},
      {"proj_code",
       {{"kind", "founder"}, {"flowId", "flow_founder"}},
       "400 Founder threads require a venture project"},
      {"proj_code", {{"flowId", "flow_founder"}}, "400 Build threads cannot run founder flows"},
      {"proj_venture",
       {{"kind", "founder"}, {"flowId", "flow_build"}},
       "400 Founder threads require a founder flow"},
      {"proj_code",
       {{"kind", "product-design"}, {"flowId", "flow_build"}},
       "400 Product Design threads cannot run flows"},
      {"proj_code",
       {{"session", {{"provider", "Claude"}}}},
       "400 Invalid request: session.provider is not a valid provider"},
      {"proj_code",
       {{"session", {{"provider", "claude"}, {"effort", ""}}}},
       "400 Invalid request: session.effort is not a valid effort"},
      {"proj_code",
       {{"session", {{"model", "m"}}}},
       "invalid args `input` for command `create_thread`: missing field `provider`"},
      {"proj_code",
       {{"title", 5}},
       "invalid args `input` for command `create_thread`: invalid type: integer `5`, expected a "
       "string"},
      {"proj_code", "text",
       "invalid args `input` for command `create_thread`: invalid type: string \"text\", "
       "expected struct CreateThreadInput"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal("create_thread", {{"projectId", c.project}, {"input", c.input}}), c.refusal)
        << c.input.dump();
  }
  // None of the refused calls left a thread behind.
  EXPECT_EQ(db::testing::integer(db(), "SELECT count(*) FROM threads"), 0);

  // The accepted counterpart: a founder flow in a venture project.
  Json founder = create({{"kind", "founder"}, {"flowId", "flow_founder"}}, "proj_venture");
  EXPECT_EQ(founder["kind"], "founder");
  EXPECT_EQ(founder["flowId"], "flow_founder");
}

TEST_F(ThreadsTest, AnEmptyPatchChangesNothing) {
  Json thread = create({{"title", "A"}});
  EXPECT_EQ(update(thread, Json::object()), thread);
  // For title and archived, null means "not sent". The comparison covers the whole thread, so
  // updatedAt must not move either.
  EXPECT_EQ(update(thread, {{"title", nullptr}, {"archived", nullptr}}), thread);
}

TEST_F(ThreadsTest, UpdateSetsEachMember) {
  add_folder("fld_1", "proj_code");
  Json thread = create({{"flowId", "flow_build"}});
  // Null clears the flow and the session here, and the branch name loses its surrounding spaces.
  Json changed = update(thread, {{"title", "   "},
                                 {"archived", true},
                                 {"flowId", nullptr},
                                 {"session", nullptr},
                                 {"branchName", "  feature/x "},
                                 {"folderId", "fld_1"}});
  // A title of spaces becomes "Untitled" on update, not the "New thread" used on creation, and it
  // still counts as edited by hand.
  EXPECT_EQ(changed["title"], "Untitled");
  EXPECT_EQ(changed["titleManuallyEdited"], true);
  EXPECT_EQ(changed["archived"], true);
  EXPECT_EQ(changed["flowId"], nullptr);
  EXPECT_EQ(changed["session"], nullptr);
  EXPECT_EQ(changed["branchName"], "feature/x");
  EXPECT_EQ(changed["folderId"], "fld_1");
  // Not a strict comparison, because both writes may fall within the same tick of the clock. The
  // timestamps have a fixed width, so comparing them as text follows time.
  EXPECT_GE(changed["updatedAt"], thread["updatedAt"]);
  EXPECT_EQ(get(thread), changed) << "the answer is what was stored";

  // A branch name of spaces only is stored as none, the same result that null gives in the last
  // check.
  Json cleared =
      update(changed, {{"branchName", "   "}, {"folderId", nullptr}, {"archived", false}});
  EXPECT_EQ(cleared["branchName"], nullptr);
  EXPECT_EQ(cleared["folderId"], nullptr);
  EXPECT_EQ(cleared["archived"], false);
  EXPECT_EQ(update(cleared, {{"branchName", nullptr}})["branchName"], nullptr);
}

TEST_F(ThreadsTest, ARefusedPatchWritesNoneOfItsMembers) {
  // Belongs to the venture project, so a thread of the code project must not accept it.
  add_folder("fld_other", "proj_venture");
  Json thread = create({{"title", "Old"}, {"flowId", "flow_build"}});
  struct Case {
    Json patch;
    std::string refusal;
  };
  // Each patch joins a member that would be accepted by itself with one that is refused. If
  // members were written as they are checked, the good one would remain. The last row also shows
  // that a truly empty title is refused, while one of spaces becomes "Untitled".
  const std::vector<Case> cases = {
      {{{"title", "New"}, {"flowId", "flow_founder"}},
       "400 Build threads cannot run founder flows"},
      {{{"title", "New"}, {"flowId", "flow_gone"}}, "404 Flow not found"},
      {{{"branchName", "b"}, {"session", {{"provider", "nope"}}}},
       "400 Invalid request: session.provider is not a valid provider"},
      {{{"archived", true}, {"folderId", "fld_other"}}, "400 Folder belongs to another project"},
      {{{"title", "New"}, {"folderId", "fld_gone"}}, "404 Folder not found"},
      {{{"archived", true}, {"title", ""}}, "400 Invalid request: title must not be empty"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refused_update(thread, c.patch), c.refusal) << c.patch.dump();
    // Compares the whole thread, so a changed updatedAt would fail the test too.
    EXPECT_EQ(get(thread), thread) << c.patch.dump();
  }
  // The empty title would be refused as well, so the 404 shows that the thread is looked up before
  // the title is checked.
  EXPECT_EQ(refusal("update_thread", {{"id", "thr_gone"}, {"input", {{"title", ""}}}}),
            "404 Thread not found");
  // The missing object is noticed while reading the arguments, before any lookup.
  EXPECT_EQ(refusal("update_thread", {{"id", thread["id"]}}),
            "invalid args `input` for command `update_thread`: missing field `input`");
}

TEST_F(ThreadsTest, ArchivingWaitsForTheRunButRestoringDoesNot) {
  Json thread = create(Json::object());
  // Archived before the run is registered, because afterwards it would be refused.
  Json archived = update(thread, {{"archived", true}});
  auto run = register_run(thread["id"]);
  // The thread is archived already and the title is empty, yet the answer is the 409: the registry
  // is asked before the title is checked, and even when archiving would change nothing.
  EXPECT_EQ(refused_update(archived, {{"archived", true}, {"title", ""}}),
            "409 Stop the active agent before archiving this thread");
  EXPECT_EQ(update(archived, {{"archived", false}})["archived"], false);
  EXPECT_EQ(refused_update(thread, {{"archived", true}}),
            "409 Stop the active agent before archiving this thread");
  // The refused patch left the thread as the restoring one had made it.
  EXPECT_EQ(get(thread)["archived"], false);

  // A finished run counts until its task has taken it out of the registry.
  agent::finish_live_run(*run);
  EXPECT_EQ(refused_update(thread, {{"archived", true}}),
            "409 Stop the active agent before archiving this thread");
  // Once the run is out of the registry, the patch that was just refused goes through.
  agent::remove_live_run_if_same(env.live_runs, thread["id"].get<std::string>(), run->run_id);
  EXPECT_EQ(update(thread, {{"archived", true}})["archived"], true);
}

TEST_F(ThreadsTest, ChatThreadsKeepNoFlowAndTheAssistantRole) {
  Json chat = chat_thread();
  // What makes this a chat is its assistant role together with having no flow; its kind is still
  // "build".
  EXPECT_EQ(refused_update(chat, {{"flowId", "flow_build"}}), "400 Chat threads cannot run flows");
  EXPECT_EQ(refused_update(chat, {{"session", nullptr}}),
            "400 Chat threads must use the Assistant role");
  // No role is sent, so the reader fills in "coder", which a chat must not take. Any new session
  // for a chat has to name the assistant role.
  EXPECT_EQ(refused_update(chat, {{"session", {{"provider", "claude"}}}}),
            "400 Chat threads must use the Assistant role");
  // Clearing a flow that is not there is allowed.
  EXPECT_EQ(update(chat, {{"flowId", nullptr}})["flowId"], nullptr);
  EXPECT_EQ(update(chat, {{"session",
                           {{"provider", "codex"}, {"role", "assistant"}}}})["session"]["provider"],
            "codex");

  // The test looks at the thread as it was: a build thread may become a chat in one patch.
  Json build = create(Json::object());
  Json both = update(build, {{"flowId", "flow_build"},
                             {"session", {{"provider", "claude"}, {"role", "assistant"}}}});
  EXPECT_EQ(both["flowId"], "flow_build");
  EXPECT_EQ(both["session"]["role"], "assistant");
}

TEST_F(ThreadsTest, ListLeavesArchivedOutUnlessAskedNewestFirst) {
  Json first = create({{"title", "first"}});
  Json second = create({{"title", "second"}});
  Json hidden = create({{"title", "hidden"}});
  update(hidden, {{"archived", true}});
  // Moves the thread that was created first to the top by its update time, so the expected order
  // "first", "second" cannot come from the creation order or its reverse.
  db::testing::execute(db(),
                       "UPDATE threads SET updated_at = '2030-01-01T00:00:00.000Z' WHERE id = '" +
                           first["id"].get<std::string>() + "'");
  // A thread of another project, which must not show up in the lists below.
  create({{"title", "elsewhere"}}, "proj_venture");

  // Keeps only the titles, in the order of the answer.
  auto titles = [&](Json args) {
    std::vector<std::string> out;
    for (const auto& thread : ok("list_threads", std::move(args))) out.push_back(thread["title"]);
    return out;
  };
  EXPECT_EQ(titles({{"projectId", "proj_code"}}), (std::vector<std::string>{"first", "second"}));
  // Null for includeArchived counts as not asked.
  EXPECT_EQ(titles({{"projectId", "proj_code"}, {"includeArchived", nullptr}}),
            (std::vector<std::string>{"first", "second"}));
  auto all = titles({{"projectId", "proj_code"}, {"includeArchived", true}});
  ASSERT_EQ(all.size(), 3u);
  // Only the first place is fixed: the other two threads may carry the same update time, so their
  // order is left open.
  EXPECT_EQ(all[0], "first");
  EXPECT_EQ(ok("list_threads", {{"projectId", "proj_venture"}}).size(), 1u);
  // An unknown project is refused, not answered with an empty list.
  EXPECT_EQ(refusal("list_threads", {{"projectId", "proj_missing"}}), "404 Project not found");
}

}  // namespace
}  // namespace vorlik::commands
