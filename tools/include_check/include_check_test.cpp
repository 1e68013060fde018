/*
 * Exercises the include checker on a small source tree written to a scratch folder, comparing
 * whole problem messages rather than codes. Constructing the fixture lays down files that bend no
 * rule, and a matching module table is built on demand with the dependencies of `db` as its one
 * variable. The refusal test breaks one thing per case, by overwriting a file or changing those
 * dependencies, and then runs the checker over the whole tree. The table reader is tested apart,
 * on text written by hand.
 */
#include "include_check.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/scratch_dir.hpp"

namespace vorlik::include_check {
namespace {

namespace fs = std::filesystem;

// A tree of three layers: core at the bottom, db above it (with a second module for its
// repositories, named apart from its folder), commands on top.
struct Tree {
  testing::ScratchDir dir;
  fs::path src() const { return dir.path() / "src"; }

  void write(const std::string& relative, const std::string& text) const {
    const auto file = src() / relative;
    fs::create_directories(file.parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // check reads it. Opening truncates, which lets a case replace a file the constructor wrote.
    std::ofstream(file) << text;
  }

  ModuleTable table(std::vector<std::string> db_deps = {"core"}) const {
    // The checker looks files up by exact path while walking the canonical source root, so the
    // table has to hold canonical paths too; a scratch folder reached through a symlink would
    // otherwise match nothing.
    auto at = [&](const std::string& relative) { return fs::weakly_canonical(src() / relative); };
    return ModuleTable{
        {"core", "db", "commands"},
        {Module{"core", "core", {}, {}, {at("core/error.cpp")}, {}},
         Module{"db", "db", std::move(db_deps), {}, {at("db/rows.cpp")}, {at("db/rows_test.cpp")}},
         Module{"repos", "db", {"db", "core"}, {}, {at("db/repos/notes.cpp")}, {}},
         Module{"commands", "commands", {"db", "core"}, {}, {at("commands/glue.cpp")}, {}}}};
  }

  Tree() {
    write("core/error.hpp", "#pragma once\n");
    write("core/error.cpp", "#include \"core/error.hpp\"\n");
    write("db/rows.hpp", "#pragma once\n#include \"core/error.hpp\"\n");
    write("db/rows.cpp", "#include \"db/rows.hpp\"\n#include <vector>\n");
    // Including test support is accepted here only because the table lists this file under the
    // tests of `db`.
    write("db/rows_test.cpp", "#include \"db/rows.hpp\"\n#include \"support/fixture.hpp\"\n");
    write("db/repos/notes.hpp", "#pragma once\n");
    write("db/repos/notes.cpp", "#include \"db/repos/notes.hpp\"\n#include \"db/rows.hpp\"\n");
    write("commands/glue.hpp", "#pragma once\n");
    write("commands/glue.cpp", "#include \"commands/glue.hpp\"\n#include \"db/rows.hpp\"\n");
    // Test support lies beside `src`, not in it, so `write` cannot make it and the walk over the
    // source root never meets it.
    fs::create_directories(dir.path() / "tests/support");
    std::ofstream(dir.path() / "tests/support/fixture.hpp") << "#pragma once\n";
  }

  std::vector<std::string> check(const ModuleTable& modules) const {
    return check_includes(modules, src(), dir.path() / "tests");
  }
};

TEST(IncludeCheck, AcceptsATreeWhoseIncludesAreDeclaredAndPointDown) {
  Tree tree;
  EXPECT_EQ(tree.check(tree.table()), std::vector<std::string>{});
}

TEST(IncludeCheck, RefusesWhatBendsTheGraph) {
  struct Case {
    std::string name;
    std::string file;
    std::string text;
    // Replaces the declared dependencies of `db`; the empty list makes even its include of `core`
    // undeclared.
    std::vector<std::string> db_deps;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"upward include",
       "db/rows.cpp",
       "#include \"commands/glue.hpp\"\n",
       {"core"},
       "db/rows.cpp (db): includes `commands/glue.hpp` of undeclared module commands"},
      {"upward declared dependency",
       "db/rows.cpp",
       "#include \"commands/glue.hpp\"\n",
       {"core", "commands"},
       "db (layer db) depends upward on commands (layer commands)"},
      {"undeclared sideways include from a header",
       "db/rows.hpp",
       "#pragma once\n#include \"core/error.hpp\"\n",
       {},
       "db/rows.hpp (db): includes `core/error.hpp` of undeclared module core"},
      {"header of no module, included or not",
       "db/rows.cpp",
       "#include <vector>\n",
       {"core"},
       "db/stray.hpp: a header of no module"},
      {"quoted include found beside the includer",
       "db/rows.cpp",
       "#include \"../commands/glue.hpp\"\n",
       {"core"},
       "db/rows.cpp (db): includes `../commands/glue.hpp` of undeclared module commands"},
      {"angle-bracket include under the source root",
       "db/rows.cpp",
       "#include <commands/glue.hpp>\n",
       {"core"},
       "db/rows.cpp (db): includes `commands/glue.hpp` of undeclared module commands"},
      {"cycle inside a layer",
       "db/rows.cpp",
       "#include \"db/repos/notes.hpp\"\n",
       {"core", "repos"},
       "dependency cycle: db -> repos (db/repos/) -> db"},
      {"module named with its folder",
       "db/rows.cpp",
       "#include \"repos/notes.hpp\"\n",
       {"core"},
       "db/rows.cpp (db): includes `repos/notes.hpp` of undeclared module repos (db/repos/)"},
      {"test support in production code",
       "db/rows.cpp",
       "#include \"support/fixture.hpp\"\n",
       {"core"},
       "db/rows.cpp: includes test support `support/fixture.hpp`"},
  };
  for (const auto& c : cases) {
    Tree tree;
    // This header has no source beside it and no place in the table, so it is reported in every
    // case, whether or not anything includes it.
    tree.write("db/stray.hpp", "#pragma once\n");
    tree.write(c.file, c.text);
    const auto problems = tree.check(tree.table(c.db_deps));
    // Looks for one message among several: the stray header always adds its own, and declaring
    // `commands` as a dependency of `db` also closes a cycle, since `commands` depends on `db`.
    EXPECT_NE(std::find(problems.begin(), problems.end(), c.expected), problems.end())
        << c.name << "; got " << ::testing::PrintToString(problems);
  }
}

TEST(IncludeCheck, ReadsTheTableTheBuildWrites) {
  Tree tree;
  const auto file = tree.dir.path() / "modules.tsv";
  // The row has seven fields, two of them empty: the test dependencies between the doubled tabs
  // and the tests after the last tab. Dropping either tab would make the row malformed.
  std::ofstream(file) << "layers\tcore,db\nmodule\tdb\tdb\tcore\t\t"
                      << (tree.src() / "db/rows.cpp").string() << "\t\n";
  ModuleTable table;
  EXPECT_EQ(read_module_table(file, table), std::vector<std::string>{});
  ASSERT_EQ(table.modules.size(), 1u);
  EXPECT_EQ(table.layers, (std::vector<std::string>{"core", "db"}));
  EXPECT_EQ(table.modules[0].deps, std::vector<std::string>{"core"});

  // Two fields where a module row needs seven: reading stops there with a single message.
  std::ofstream(file) << "module\tbroken\n";
  EXPECT_EQ(read_module_table(file, table).size(), 1u);
}

}  // namespace
}  // namespace vorlik::include_check
