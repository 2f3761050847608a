// git_status, git_stage_file, git_unstage_file, git_discard_changes, git_branch_info.
#include <functional>
#include <optional>

#include "git/status.hpp"
#include "git_fixture.hpp"

namespace korvel::testing {
namespace {

// Builds one expected entry of the "files" array, so tests can compare whole arrays instead of
// checking fields one by one.
json entry(const std::string& path, const std::string& status, bool staged) {
  return json{{"path", path}, {"status", status}, {"staged", staged}};
}

// Builds the expected "branch" object. remote is json so a test can pass a remote name such as
// "origin", or nullptr when the branch has no upstream.
json branch(const std::string& current, json remote, unsigned ahead, unsigned behind) {
  return json{{"current", current}, {"remote", remote}, {"ahead", ahead}, {"behind", behind}};
}

// b.txt is staged and then edited again, yet it must appear once, as staged. The expected array is
// sorted by path, and each untracked file inside the new folders is listed on its own.
TEST_F(GitTest, StatusReportsEachKindOfChangeOnce) {
  auto repo = make_repo("r", {{"a.txt", "a\n"}, {"b.txt", "b\n"}, {"c.txt", "c\n"}});
  put(repo, "a.txt", "a changed\n");
  put(repo, "b.txt", "b staged\n");
  git(repo, {"add", "b.txt"});
  put(repo, "b.txt", "b staged, then changed again\n");
  fs::remove(repo / "c.txt");
  put(repo, "fresh/deeper/x.txt", "x");
  put(repo, "fresh/y.txt", "y");
  put(repo, "new.txt", "n");
  git(repo, {"add", "new.txt"});

  auto status = call("git_status", {{"root", repo.string()}});
  ASSERT_TRUE(status) << status.error();
  const json expected_files = json::array({
      entry("a.txt", "modified", false),
      entry("b.txt", "staged", true),
      entry("c.txt", "deleted", false),
      // Untracked folders are opened up: one entry per file.
      entry("fresh/deeper/x.txt", "untracked", false),
      entry("fresh/y.txt", "untracked", false),
      entry("new.txt", "staged", true),
  });
  EXPECT_EQ((*status)["files"], expected_files);
  // A fresh repository has no upstream, so remote is null and both counts are zero rather than the
  // branch being left out.
  EXPECT_EQ((*status)["branch"], branch("main", nullptr, 0, 0));
}

// Both cases yield a null branch: an unborn branch has no commit, and a detached HEAD has no
// branch name. The file list is still filled in.
TEST_F(GitTest, StatusWithoutCommitsOrOnDetachedHeadHasNoBranch) {
  auto empty = make_repo("empty");
  put(empty, "first.txt", "1");
  auto status = call("git_status", {{"root", empty.string()}});
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, (json{{"files", json::array({entry("first.txt", "untracked", false)})}, {"branch", nullptr}}));

  auto repo = make_repo("r", {{"a.txt", "a"}});
  git(repo, {"checkout", "-q", "--detach"});
  status = call("git_status", {{"root", repo.string()}});
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, (json{{"files", json::array()}, {"branch", nullptr}}));
  // git_branch_info answers with null itself, the same value that git_status puts under "branch".
  EXPECT_EQ(call("git_branch_info", {{"root", repo.string()}}), json(nullptr));
}

// Two commits are pushed from a second clone and one commit is made locally, so local main is
// expected to be 1 ahead of and 2 behind origin/main.
TEST_F(GitTest, BranchCountsAheadAndBehindItsUpstream) {
  fs::path bare;
  auto local = make_remote_and_clone(bare);
  // Two commits reach the remote from elsewhere, one stays local.
  auto other = home() / "other";
  git(home(), {"clone", "-q", bare.string(), other.string()});
  put(other, "b.txt", "b");
  commit_all(other, "remote 1");
  put(other, "c.txt", "c");
  commit_all(other, "remote 2");
  git(other, {"push", "-q", "origin", "main"});
  put(local, "d.txt", "d");
  commit_all(local, "local 1");
  // The fetch moves origin/main to the pushed commits; without it, local would not know the two
  // remote commits and would count 0 behind.
  git(local, {"fetch", "-q"});

  auto status = call("git_status", {{"root", local.string()}});
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ((*status)["branch"], branch("main", "origin", 1, 2));
  EXPECT_EQ(call("git_branch_info", {{"root", local.string()}}), branch("main", "origin", 1, 2));

  // A branch without upstream counts nothing.
  git(local, {"checkout", "-q", "-b", "topic"});
  // A new branch with no upstream has nothing to count against, so it reports 0/0 and a null
  // remote.
  EXPECT_EQ(call("git_branch_info", {{"root", local.string()}}), branch("topic", nullptr, 0, 0));
}

// A subfolder of a repository is refused just like a plain folder, which shows that no search runs
// upward from the given root.
TEST_F(GitTest, OnlyTheRepositoryRootItselfOpens) {
  auto repo = make_repo("r", {{"sub/a.txt", "a"}});
  fs::create_directories(home() / "plain");
  for (const auto& root : {home() / "plain", repo / "sub"}) {
    SCOPED_TRACE(root);
    auto status = call("git_status", {{"root", root.string()}});
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "Not a git repository: could not find repository from '" + root.string() +
                                  "'; class=Repository (6); code=NotFound (-3)");
  }
  // The ".git" folder and a bare repository are repositories too.
  EXPECT_TRUE(call("git_status", {{"root", (repo / ".git").string()}}));
  git(home(), {"init", "-q", "--bare", (home() / "bare.git").string()});
  // A bare repository opens, but staging in it is refused because it has no working tree.
  auto bare = call("git_stage_file", {{"root", (home() / "bare.git").string()}, {"file", "a.txt"}});
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error(), "Bare repositories are not supported");
}

TEST_F(GitTest, StageUnstageAndDiscardOneFileAtATime) {
  auto repo = make_repo("r", {{"kept.txt", "v1\n"}, {"gone.txt", "g\n"}, {"sub/link-target.txt", "t\n"}});
  put(repo, "kept.txt", "v2\n");
  fs::remove(repo / "gone.txt");
  put(repo, "sub/new.txt", "n\n");
  auto root = repo.string();

  // The deletion exists only on disk until it is staged.
  EXPECT_EQ(call("git_status", {{"root", root}})->at("files")[0], entry("gone.txt", "deleted", false));
  // "sub\\new.txt" uses a backslash, and the porcelain output below shows it staged as
  // sub/new.txt. Staging gone.txt, which is missing from disk, stages its deletion.
  for (const char* file : {"kept.txt", "gone.txt", "sub\\new.txt"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(call("git_stage_file", {{"root", root}, {"file", file}}), json(nullptr));
  }
  EXPECT_EQ(git(repo, {"status", "--porcelain"}), "D  gone.txt\nM  kept.txt\nA  sub/new.txt");
  EXPECT_EQ(call("git_status", {{"root", root}})->at("files"),
            json::array({entry("gone.txt", "staged", true), entry("kept.txt", "staged", true),
                         entry("sub/new.txt", "staged", true)}));

  // Unstaging puts HEAD's entry back (or drops a new file) and leaves the working files alone.
  for (const char* file : {"kept.txt", "gone.txt", "sub/new.txt"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(call("git_unstage_file", {{"root", root}, {"file", file}}), json(nullptr));
  }
  // After unstaging, each change is back to unstaged: the two tracked files show as " D"/" M", and
  // the new file drops out of the index and becomes untracked.
  EXPECT_EQ(git(repo, {"status", "--porcelain"}), " D gone.txt\n M kept.txt\n?? sub/new.txt");
  EXPECT_EQ(read_file(repo / "kept.txt"), "v2\n");

  // Discarding restores HEAD's content; the untracked file stays.
  EXPECT_EQ(call("git_discard_changes", {{"root", root}, {"file", "kept.txt"}}), json(nullptr));
  EXPECT_EQ(call("git_discard_changes", {{"root", root}, {"file", "gone.txt"}}), json(nullptr));
  // Discarding restores the committed content of kept.txt and brings back the deleted gone.txt.
  // The untracked sub/new.txt is left alone.
  EXPECT_EQ(read_file(repo / "kept.txt"), "v1\n");
  EXPECT_EQ(read_file(repo / "gone.txt"), "g\n");
  EXPECT_EQ(git(repo, {"status", "--porcelain"}), "?? sub/new.txt");
}

// A name that reads as a pattern discards that one file, never the others the pattern would match.
TEST_F(GitTest, DiscardMatchesThePathLiterally) {
  // Read as a glob, "app/[id].tsx" would match app/i.tsx and app/d.tsx, and "*" would match every
  // file. Those files hold uncommitted edits that must survive.
  auto repo = make_repo("r", {{"app/[id].tsx", "page\n"}, {"app/i.tsx", "i\n"}, {"app/d.tsx", "d\n"},
                              {"*", "star\n"}, {"b.txt", "b\n"}});
  for (const char* file : {"app/[id].tsx", "app/i.tsx", "app/d.tsx", "*", "b.txt"}) put(repo, file, "mine\n");
  const auto root = repo.string();
  EXPECT_EQ(call("git_discard_changes", {{"root", root}, {"file", "app/[id].tsx"}}), json(nullptr));
  EXPECT_EQ(call("git_discard_changes", {{"root", root}, {"file", "*"}}), json(nullptr));
  EXPECT_EQ(read_file(repo / "app/[id].tsx"), "page\n");
  EXPECT_EQ(read_file(repo / "*"), "star\n");
  for (const char* file : {"app/i.tsx", "app/d.tsx", "b.txt"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(read_file(repo / file), "mine\n") << "uncommitted work lost";
  }
}

// The link points at a name that does not exist. Staging must record the link itself, not fail
// while trying to follow it.
TEST_F(GitTest, StagingASymbolicLinkWhoseTargetIsGoneStagesTheLink) {
  auto repo = make_repo("r", {{"a.txt", "a"}});
  fs::create_symlink("missing-target", repo / "link");
  EXPECT_EQ(call("git_stage_file", {{"root", repo.string()}, {"file", "link"}}), json(nullptr));
  EXPECT_EQ(git(repo, {"status", "--porcelain"}), "A  link");
}

// Unstaging restores entries from HEAD, so on an unborn branch it fails with the HEAD lookup
// error.
TEST_F(GitTest, UnstageNeedsACommit) {
  auto repo = make_repo("r");
  put(repo, "a.txt", "a");
  git(repo, {"add", "a.txt"});
  auto r = call("git_unstage_file", {{"root", repo.string()}, {"file", "a.txt"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "Failed to get HEAD: reference 'refs/heads/main' not found; class=Reference (4); code=UnbornBranch (-9)");
}

// Each case is a file argument that cannot name a path inside the repository, paired with the
// exact error text expected. Backslash, drive-prefix and NUL cases expect the "Failed to stage
// file removal" prefix, while the forward-slash cases expect "Failed to stage file".
TEST_F(GitTest, PathsThatCannotBeRepositoryPathsAreRefused) {
  auto repo = make_repo("r", {{"a.txt", "a"}, {"sub/b.txt", "b"}});
  struct Case {
    std::string command;
    std::string file;
    std::string error;
  };
  // The length 3 is given explicitly because a string built from a literal alone would stop at the
  // embedded NUL and hold only "a".
  const std::string nul("a\0b", 3);
  const Case cases[] = {
      {"git_stage_file", "", "Failed to stage file : repo path should not be empty"},
      {"git_stage_file", "/etc/passwd", "Failed to stage file /etc/passwd: repo path `/etc/passwd` should be relative"},
      {"git_stage_file", "\\x", "Failed to stage file removal \\x: repo path `\\x` should be relative"},
      {"git_stage_file", "C:x", "Failed to stage file removal C:x: repo path `C:x` should be relative, not a windows prefix"},
      {"git_stage_file", "\\\\server\\share\\x",
       "Failed to stage file removal \\\\server\\share\\x: repo path `\\\\server\\share\\x` should be relative, not a "
       "windows prefix"},
      {"git_stage_file", "./a.txt", "Failed to stage file ./a.txt: repo path `./a.txt` should not start with `.`"},
      {"git_stage_file", "..\\r\\a.txt",
       "Failed to stage file removal ..\\r\\a.txt: repo path `..\\r\\a.txt` should not start with `..`"},
      {"git_stage_file", "../r/a.txt", "Failed to stage file ../r/a.txt: repo path `../r/a.txt` should not start with `..`"},
      {"git_stage_file", nul, "Failed to stage file removal " + nul + ": data contained a nul byte that could not be represented as a string"},
      {"git_unstage_file", "../x", "Failed to remove file from index: repo path `../x` should not start with `..`"},
      {"git_unstage_file", "", "Failed to remove file from index: repo path should not be empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.file);
    auto r = call(c.command, {{"root", repo.string()}, {"file", c.file}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  // A ".." further in is libgit2's to refuse; nothing outside the working tree reaches the index.
  put(home(), "outside.txt", "o");
  // The path starts inside sub, so the leading-".." check does not catch it. Its ".." parts would
  // climb above the working tree to home()/outside.txt.
  auto inner = call("git_stage_file", {{"root", repo.string()}, {"file", "sub/../../outside.txt"}});
  ASSERT_FALSE(inner);
  EXPECT_EQ(inner.error(), "Failed to stage file sub/../../outside.txt: invalid path: 'sub/../../outside.txt'; class=Index (10)");
  // The empty porcelain output confirms that the refused call left the index unchanged.
  EXPECT_EQ(git(repo, {"status", "--porcelain"}), "");
}

// An existing index.lock stands for another writer holding the index. Staging must fail with a
// Locked error instead of overwriting it.
TEST_F(GitTest, ALockedIndexIsReportedAndLeftAlone) {
  auto repo = make_repo("r", {{"a.txt", "a"}});
  put(repo, "a.txt", "changed");
  write_file(repo / ".git" / "index.lock", "");
  auto r = call("git_stage_file", {{"root", repo.string()}, {"file", "a.txt"}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Failed to write index: ")) << r.error();
  EXPECT_NE(r.error().find("code=Locked (-14)"), std::string::npos) << r.error();
  fs::remove(repo / ".git" / "index.lock");
  // Once the lock is removed, a.txt is still only modified on disk, which shows that the failed
  // call wrote nothing to the index.
  EXPECT_EQ(git(repo, {"status", "--porcelain"}), " M a.txt");
}

// git_status answers from the user's git when it can and from libgit2 otherwise: every fixture below goes
// through both and the answers must be the same, word for word and in the same order.

struct Fixture {
  std::string name;
  // When this is true, both sources must answer and match. When false, the git-program source must
  // return nothing, and only libgit2's answer is checked.
  bool git_answers;  // false: the git program's answer must be refused and libgit2 used
  // Creates the fixture repository and returns its working-tree root. Each call creates a fresh
  // repository under home().
  std::function<fs::path()> make;
};

// Adds a helper that runs both status sources directly on one repository, bypassing the git_status
// command.
class GitStatusSources : public GitTest {
 protected:
  // Both sources on one repository: the git program's entries (or nothing) and libgit2's.
  std::pair<std::optional<json>, json> both(const fs::path& root) {
    auto repo = git::open_repository(root.string());
    EXPECT_TRUE(repo) << repo.error();
    // An empty result means the git-program source declined, so the first member of the returned
    // pair stays empty.
    auto fast = git::status_from_git_program(repo->get());
    auto reference = git::status_from_libgit2(repo->get());
    EXPECT_TRUE(reference) << reference.error();
    std::optional<json> fast_json;
    if (fast) fast_json = git::status_files_json(*fast);
    // Both answers go through the same status_files_json, so differences in JSON formatting cannot
    // hide or cause a mismatch.
    return {fast_json, git::status_files_json(*reference)};
  }
};

TEST_F(GitStatusSources, GitAndLibgit2GiveTheSameAnswer) {
  const std::vector<Fixture> fixtures = {
      {"clean", true, [this] { return make_repo("clean", {{"a.txt", "a"}}); }},
      {"every kind of change, in byte order", true,
       [this] {
         // The names test byte order: "B" (0x42) sorts before every lowercase name. "a-b",
         // "a.txt", "a/x.txt" and "a0" are ordered by the byte after the "a": '-' (0x2d), '.'
         // (0x2e), '/' (0x2f), '0' (0x30).
         auto r = make_repo("kinds", {{"a.txt", "a\n"}, {"a/x.txt", "x\n"}, {"a-b", "1"}, {"B", "b"},
                                        {"c.txt", "c"}, {"gone.txt", "g"}, {"kept on disk.txt", "k"}});
         put(r, "a.txt", "changed\n");
         put(r, "a/x.txt", "staged\n");
         git(r, {"add", "a/x.txt"});
         put(r, "a/x.txt", "staged, then changed again\n");
         put(r, "B", "staged");
         git(r, {"add", "B"});
         fs::remove(r / "c.txt");
         git(r, {"rm", "-q", "gone.txt"});
         // Removed from the index, still on disk: a staged deletion and an untracked file on one path.
         git(r, {"rm", "-q", "--cached", "kept on disk.txt"});
         put(r, "a0", "u");
         put(r, "fresh/deeper/x.txt", "x");
         put(r, "fresh/y.txt", "y");
         put(r, "é ü.txt", "u");
         put(r, "new.txt", "n");
         git(r, {"add", "new.txt"});
         return r;
       }},
      {"no commits yet", true,
       [this] {
         auto r = make_repo("unborn");
         put(r, "first.txt", "1");
         put(r, "staged.txt", "s");
         git(r, {"add", "staged.txt"});
         return r;
       }},
      {"ignored files, and a tracked file in an ignored folder", true,
       [this] {
         // The vendor file is force-added and committed before vendor/ is ignored. It stays
         // tracked, so its change still counts, while vendor/new.txt is ignored.
         auto r = make_repo("ignored", {{".gitignore", "build/\n*.log\n"}, {"a.txt", "a"}});
         put(r, "build/out.o", "o");
         put(r, "debug.log", "l");
         put(r, "only-ignored/x.log", "l");
         put(r, "vendor/lib.txt", "v");
         git(r, {"add", "-f", "vendor/lib.txt"});
         git(r, {"commit", "-q", "-m", "vendor"});
         put(r, ".gitignore", "build/\n*.log\nvendor/\n");
         put(r, "vendor/lib.txt", "changed");
         put(r, "vendor/new.txt", "ignored");
         git(r, {"add", ".gitignore"});
         return r;
       }},
      {"type changes, links and the executable bit", true,
       [this] {
         // to-link turns from a regular file into a symlink on disk, and staged-link makes the
         // same change in the index. run.sh gains only the executable bit, and dangling is an
         // untracked link to a missing target.
         auto r = make_repo("types", {{"to-link", "t"}, {"run.sh", "echo"}, {"staged-link", "s"}});
         fs::remove(r / "to-link");
         fs::create_symlink("run.sh", r / "to-link");
         fs::remove(r / "staged-link");
         fs::create_symlink("run.sh", r / "staged-link");
         git(r, {"add", "staged-link"});
         fs::permissions(r / "run.sh", fs::perms::owner_exec, fs::perm_options::add);
         fs::create_symlink("nowhere", r / "dangling");
         return r;
       }},
      {"an untracked repository inside the working tree", true,
       [this] {
         auto r = make_repo("outer", {{"a.txt", "a"}});
         // The inner repository sits inside the outer working tree without being added to it.
         make_repo("outer/inner", {{"f.txt", "f"}});
         put(r, "inner-sibling.txt", "s");
         return r;
       }},
      {"a name that is not UTF-8", true,
       [this] {
         auto r = make_repo("bytes", {{"a.txt", "a"}});
         put(r, std::string("bad\xff.txt"), "b");
         return r;
       }},
      {"line ends converted on the way in", true,
       [this] {
         // With core.autocrlf on, CRLF line ends are converted on the way into the index, so a.txt
         // differs on disk only in its line ends.
         auto r = make_repo("crlf", {{"a.txt", "one\ntwo\n"}});
         git(r, {"config", "core.autocrlf", "true"});
         put(r, "a.txt", "one\r\ntwo\r\n");
         put(r, "b.txt", "changed\r\n");
         return r;
       }},
      {"intent to add", false,
       [this] {
         auto r = make_repo("ita", {{"a.txt", "a"}});
         put(r, "later.txt", "l");
         git(r, {"add", "-N", "later.txt"});
         return r;
       }},
      {"a merge conflict", false,
       [this] {
         auto r = make_repo("conflict", {{"a.txt", "base\n"}});
         git(r, {"checkout", "-q", "-b", "other"});
         put(r, "a.txt", "other\n");
         commit_all(r, "other");
         git(r, {"checkout", "-q", "main"});
         put(r, "a.txt", "main\n");
         commit_all(r, "main");
         // The merge stops with a conflict in a.txt, and b.txt is then added as an untracked file.
         run_program({"git", "-C", r.string(), "merge", "-q", "other"});  // fails with the conflict
         put(r, "b.txt", "b");
         return r;
       }},
      {"a submodule with changes", false,
       [this] {
         auto r = make_repo("super", {{"a.txt", "a"}});
         auto sub = make_repo("super/sub", {{"f.txt", "f"}});
         git(r, {"add", "sub"});
         git(r, {"commit", "-q", "-m", "sub"});
         // The submodule's own working file changes, and the superproject sees this only through
         // the submodule path.
         put(sub, "f.txt", "changed");
         return r;
       }},
      {"a case-insensitive index", false,
       [this] {
         auto r = make_repo("icase", {{"b.txt", "b"}});
         // With core.ignorecase on, "A.txt" and "c.txt" sort the same way whether case is folded
         // or not.
         git(r, {"config", "core.ignorecase", "true"});
         put(r, "A.txt", "a");
         put(r, "c.txt", "c");
         return r;
       }},
  };
  for (const auto& f : fixtures) {
    SCOPED_TRACE(f.name);
    const fs::path root = f.make();
    // Every fixture is checked twice, once from the working-tree root and once from its .git
    // folder.
    for (const fs::path& form : {root, root / ".git"}) {
      SCOPED_TRACE(form);
      auto [fast, reference] = both(form);
      // The checks stop here if the git-program source answered when it should have declined, or
      // declined when it should have answered.
      ASSERT_EQ(fast.has_value(), f.git_answers);
      if (fast) {
        EXPECT_EQ(*fast, reference);
      }
      // The command gives the same files whichever source answered.
      auto answer = call("git_status", {{"root", form.string()}});
      ASSERT_TRUE(answer) << answer.error();
      // Whichever source the command chose, its files must equal libgit2's answer.
      EXPECT_EQ((*answer)["files"], reference);
    }
  }
}

// GIT_INDEX_FILE redirects which index the git program reads. With it set, the git-program source
// must decline.
TEST_F(GitStatusSources, AnEnvironmentThatPointsGitElsewhereIsLeftToLibgit2) {
  auto repo = make_repo("r", {{"a.txt", "a"}});
  put(repo, "a.txt", "changed");
  ::setenv("GIT_INDEX_FILE", (home() / "other-index").c_str(), 1);
  auto [fast, reference] = both(repo);
  ::unsetenv("GIT_INDEX_FILE");
  EXPECT_FALSE(fast);
  // libgit2 still reports a.txt as modified against the repository's own index.
  EXPECT_EQ(reference, json::array({json{{"path", "a.txt"}, {"status", "modified"}, {"staged", false}}}));
}

TEST_F(GitStatusSources, WithoutAGitProgramLibgit2Answers) {
  auto repo = make_repo("r", {{"a.txt", "a"}});
  put(repo, "b.txt", "b");
  const std::string path = ::getenv("PATH");
  ::setenv("PATH", (home() / "no-programs-here").c_str(), 1);
  auto answer = call("git_status", {{"root", repo.string()}});
  ::setenv("PATH", path.c_str(), 1);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["files"], json::array({json{{"path", "b.txt"}, {"status", "untracked"}, {"staged", false}}}));
}


TEST_F(GitStatusSources, ARepeatedStatusSeesEveryChangeSinceTheLastOne) {
  auto repo = make_repo("r", {{"a.txt", "one\n"}, {"src/lib/b.txt", "b\n"}, {"run.sh", "echo\n"}});
  const std::string root = repo.string();
  struct Step {
    std::string name;
    std::function<void()> change;
  };
  // Each step builds on all earlier ones, changing one thing that a status answer reused from the
  // previous call could miss. Examples are an edit that keeps the file size, or a second file in a
  // folder that was already seen.
  const std::vector<Step> steps = {
      {"nothing", [] {}},
      {"same size, new content", [&] { put(repo, "a.txt", "two\n"); }},
      {"a file in a new nested folder", [&] { put(repo, "new/deeper/c.txt", "c"); }},
      {"a file in that folder, later", [&] { put(repo, "new/deeper/d.txt", "d"); }},
      {"the executable bit", [&] { fs::permissions(repo / "run.sh", fs::perms::owner_exec, fs::perm_options::add); }},
      {"staged by git", [&] { git(repo, {"add", "a.txt"}); }},
      {"committed by git", [&] { git(repo, {"commit", "-q", "-m", "two"}); }},
      {"ignored through info/exclude", [&] { put(repo, ".git/info/exclude", "new/\n"); }},
      {"ignored through the user's ignore file", [&] { put(home(), ".config/git/ignore", "*.sh\n"); }},
      {"a folder removed", [&] { fs::remove_all(repo / "src"); }},
      {"a folder renamed", [&] { fs::rename(repo / "new", repo / "renamed"); }},
      {"a branch switched by git", [&] { git(repo, {"checkout", "-q", "-b", "topic"}); }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    // Two rounds per step: the first must see the change, and the second, with nothing changed in
    // between, must give the same answer.
    for (int round = 0; round < 2; ++round) {
      auto answer = call("git_status", {{"root", root}});
      ASSERT_TRUE(answer) << answer.error();
      // The expected files come from libgit2, computed fresh for the repository's current state.
      EXPECT_EQ((*answer)["files"], both(repo).second);
    }
  }
  // After the final step, the branch reported must be the one git switched to.
  EXPECT_EQ((*call("git_status", {{"root", root}}))["branch"]["current"], "topic");
}

}  // namespace
}  // namespace korvel::testing
