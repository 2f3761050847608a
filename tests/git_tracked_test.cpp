// git_list_tracked_entries and git_remove_path.
#include "git_fixture.hpp"

namespace korvel::testing {
namespace {

// Builds one expected entry: the path relative to the repository and whether it is a folder.
json tracked(const std::string& path, bool is_dir) { return json{{"path", path}, {"is_dir", is_dir}}; }

TEST_F(GitTest, TrackedEntriesListFoldersThenFiles) {
  auto repo = make_repo("r", {{"README.md", "r"}, {"src/main.rs", "m"}, {"src/b/x.rs", "x"}, {"a-b/y", "y"}});
  // Folders come first, then files, and each group is in plain byte order of the full path.
  // "README.md" comes before "a-b/y" because 'R' (0x52) sorts below 'a' (0x61). Folders are
  // derived from tracked file paths, so "src/b" is listed although only "src/b/x.rs" is tracked.
  EXPECT_EQ(call("git_list_tracked_entries", {{"root", repo.string()}}),
            json::array({tracked("a-b", true), tracked("src", true), tracked("src/b", true), tracked("README.md", false),
                         tracked("a-b/y", false), tracked("src/b/x.rs", false), tracked("src/main.rs", false)}));

  // A repository with no commit has an unborn HEAD, and both commands fail on it with the same
  // message.
  auto empty = make_repo("empty");
  for (const char* command : {"git_list_tracked_entries", "git_remove_path"}) {
    SCOPED_TRACE(command);
    auto r = call(command, {{"root", empty.string()}, {"path", "x"}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "Failed to get HEAD: reference 'refs/heads/main' not found; class=Reference (4); code=UnbornBranch (-9)");
  }
}

TEST_F(GitTest, RemovingAFolderUntracksEveryFileUnderItAndKeepsThemOnDisk) {
  auto repo = make_repo("r", {{"src/a.c", "a"}, {"src/deep/b.c", "b"}, {"src-extra/c.c", "c"}, {"top.txt", "t"}});
  EXPECT_EQ(call("git_remove_path", {{"root", repo.string()}, {"path", " src\\ "}}), json(nullptr));
  EXPECT_EQ(git(repo, {"ls-files"}), "src-extra/c.c\ntop.txt");
  EXPECT_EQ(read_file(repo / "src/deep/b.c"), "b");
  // Each removed file shows once: the deletion is staged while the file is still on disk.
  EXPECT_EQ(call("git_status", {{"root", repo.string()}})->at("files"),
            json::array({json{{"path", "src/a.c"}, {"status", "staged"}, {"staged", true}},
                         json{{"path", "src/deep/b.c"}, {"status", "staged"}, {"staged", true}}}));

  auto nested = make_repo("n", {{"a/b/c.txt", "c"}, {"a/b/d.txt", "d"}});
  // Leading, trailing and doubled slashes and "." parts are dropped, which gives "a/b/c.txt". Only
  // that file is untracked; its neighbour stays.
  EXPECT_EQ(call("git_remove_path", {{"root", nested.string()}, {"path", "/a/./b//c.txt/"}}), json(nullptr));
  EXPECT_EQ(git(nested, {"ls-files"}), "a/b/d.txt");
}

TEST_F(GitTest, RemovePathRefusesWhatIsNotInsideOrNotTracked) {
  auto repo = make_repo("r", {{"src/a.c", "a"}, {"docs.txt", "d"}});
  struct Case {
    std::string path;
    std::string error;
  };
  // These paths are refused: those that reduce to nothing, climb above the root or carry a drive
  // prefix. Tracked names must match whole path components, so "sr" does not match "src", and
  // "src/a" does not match "src/a.c".
  const Case cases[] = {
      {"", "Path is required"},
      {"  ", "Path is required"},
      {"./", "Path is required"},
      {"\\\\", "Path is required"},
      {"././/.", "Path is required"},
      {"../x", "Path must stay inside the repository"},
      {"src/../../x", "Path must stay inside the repository"},
      {"C:x", "Path must stay inside the repository"},
      {"docs", "Path is not tracked by Git: docs"},
      {"sr", "Path is not tracked by Git: sr"},
      {"src/a", "Path is not tracked by Git: src/a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("[" + c.path + "]");
    auto r = call("git_remove_path", {{"root", repo.string()}, {"path", c.path}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  // No refused call may have staged anything.
  EXPECT_EQ(git(repo, {"status", "--porcelain"}), "");
}

}  // namespace
}  // namespace korvel::testing
