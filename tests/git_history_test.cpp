// git_log, git_commit_detail, git_outgoing_commits.
#include <chrono>

#include "git_fixture.hpp"

namespace korvel::testing {
namespace {

std::vector<std::string> hashes(const json& commits) {
  std::vector<std::string> out;
  for (const auto& c : commits) out.push_back(c["hash"]);
  return out;
}

TEST_F(GitTest, LogWalksFromHeadNewestFirst) {
  auto repo = make_repo("r", {{"a.txt", "1"}});
  const std::string first = git(repo, {"rev-parse", "HEAD"});
  put(repo, "a.txt", "2");
  const std::string second = commit_all(repo, "  second\n\nbody  \n");
  put(repo, "a.txt", "3");
  const std::string third = commit_all(repo, "third");

  EXPECT_EQ(call("git_log", {{"root", repo.string()}, {"limit", 0}}), json::array());
  auto two = call("git_log", {{"root", repo.string()}, {"limit", 2}});
  ASSERT_TRUE(two) << two.error();
  EXPECT_EQ(hashes(*two), (std::vector<std::string>{third, second}));
  auto all = call("git_log", {{"root", repo.string()}, {"limit", 100}});
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(hashes(*all), (std::vector<std::string>{third, second, first}));
  const json expected_second = {
      {"hash", second},
      {"shortHash", second.substr(0, 7)},
      {"author", "Fixture"},
      {"email", "fixture@example.com"},
      {"date", std::stoll(git(repo, {"log", "-1", "--format=%ct", second}))},
      {"message", "second\n\nbody"},
      {"parents", {first}},
  };
  EXPECT_EQ((*all)[1], expected_second);
  EXPECT_EQ((*all)[2]["parents"], json::array());

  auto r = call("git_log", {{"root", repo.string()}, {"limit", -1}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "invalid args `limit` for command `git_log`: invalid value: integer `-1`, expected u64");
  r = call("git_log", {{"root", make_repo("empty").string()}, {"limit", 5}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to push HEAD: reference 'refs/heads/main' not found; class=Reference (4)");
}

TEST_F(GitTest, RootCommitDetailListsEveryFileAsAdded) {
  auto repo = make_repo("r", {{"a.txt", "one\ntwo\n"}, {"dir/b.txt", "b\n"}});
  const std::string id = git(repo, {"rev-parse", "HEAD"});
  auto detail = call("git_commit_detail", {{"root", repo.string()}, {"hash", "  " + id + "\n"}});
  ASSERT_TRUE(detail) << detail.error();
  EXPECT_EQ((*detail)["commit"]["hash"], id);
  const json& files = (*detail)["files"];
  ASSERT_EQ(files.size(), 2u);
  const std::string blob = git(repo, {"rev-parse", "--short=7", "HEAD:a.txt"});
  EXPECT_EQ(files[0], (json{{"path", "a.txt"},
                            {"oldPath", nullptr},
                            {"status", "added"},
                            {"additions", 2},
                            {"deletions", 0},
                            {"patch", "diff --git a/a.txt b/a.txt\nnew file mode 100644\nindex 0000000.." + blob +
                                          "\n--- /dev/null\n+++ b/a.txt\n@@ -0,0 +1,2 @@\n+one\n+two\n"}}));
  EXPECT_EQ(files[1]["path"], "dir/b.txt");
  EXPECT_EQ(files[1]["status"], "added");
}

TEST_F(GitTest, CommitDetailShowsRenamesBinariesAndCountsLinesLikeThePanel) {
  auto repo = make_repo("r", {{"old.txt", "same\n"}, {"code.c", "int x;\n---y;\nz\n"}, {"img.bin", std::string("\0\1\2", 3)}});
  git(repo, {"mv", "old.txt", "new.txt"});
  put(repo, "code.c", "int x;\n+++counter;\nz\n");
  put(repo, "img.bin", std::string("\0\3\4", 3));
  const std::string id = commit_all(repo, "mixed");

  auto detail = call("git_commit_detail", {{"root", repo.string()}, {"hash", id}});
  ASSERT_TRUE(detail) << detail.error();
  std::map<std::string, json> by_path;
  std::vector<std::string> order;
  for (const auto& f : (*detail)["files"]) {
    by_path[f["path"]] = f;
    order.push_back(f["path"]);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"code.c", "img.bin", "new.txt", "old.txt"}));

  // No rename detection: one deletion and one addition, each with its own patch.
  EXPECT_EQ(by_path["old.txt"]["status"], "deleted");
  EXPECT_EQ(by_path["old.txt"]["deletions"], 1);
  EXPECT_TRUE(by_path["old.txt"]["patch"].get<std::string>().ends_with("@@ -1 +0,0 @@\n-same\n"));
  EXPECT_EQ(by_path["new.txt"]["status"], "added");
  EXPECT_TRUE(by_path["new.txt"]["patch"].get<std::string>().ends_with("@@ -0,0 +1 @@\n+same\n"));

  // Lines whose text starts like a file header are printed but not counted.
  const json& code = by_path["code.c"];
  EXPECT_EQ(code["status"], "modified");
  EXPECT_EQ(code["additions"], 0);
  EXPECT_EQ(code["deletions"], 0);
  EXPECT_TRUE(code["patch"].get<std::string>().ends_with(" int x;\n----y;\n++++counter;\n z\n")) << code["patch"];

  const json& bin = by_path["img.bin"];
  EXPECT_EQ(bin["additions"], 0);
  EXPECT_EQ(bin["deletions"], 0);
  const std::string patch = bin["patch"];
  EXPECT_TRUE(patch.starts_with("diff --git a/img.bin b/img.bin\nindex ")) << patch;
  EXPECT_TRUE(patch.ends_with("\nBinary files a/img.bin and b/img.bin differ\n")) << patch;
}

TEST_F(GitTest, CommitDetailNeedsAFullHash) {
  auto repo = make_repo("r", {{"a.txt", "a"}});
  const std::string id = git(repo, {"rev-parse", "HEAD"});
  struct Case {
    std::string hash;
    std::string error;
  };
  const Case cases[] = {
      {id.substr(0, 7), "Failed to find commit: object not found - no match for id (" + id.substr(0, 7) +
                            std::string(33, '0') + "); class=Odb (9); code=NotFound (-3)"},
      {"xyz", "Invalid commit hash: unable to parse OID - contains invalid characters; class=Invalid (3)"},
      {"", "Invalid commit hash: unable to parse OID - too short; class=Invalid (3)"},
      {id + "0", "Invalid commit hash: unable to parse OID - too long; class=Invalid (3)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hash);
    auto r = call("git_commit_detail", {{"root", repo.string()}, {"hash", c.hash}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
}

// Ten thousand files in one commit: the per-line lookup must not make printing quadratic.
TEST_F(GitTest, CommitDetailOfAWideCommit) {
  auto repo = make_repo("r", {{"seed.txt", "s"}});
  constexpr int kFiles = 10000;
  for (int i = 0; i < kFiles; ++i) put(repo, "d" + std::to_string(i % 100) + "/f" + std::to_string(i) + ".txt", "x\n");
  const std::string id = commit_all(repo, "wide");
  const auto start = std::chrono::steady_clock::now();
  auto detail = call("git_commit_detail", {{"root", repo.string()}, {"hash", id}});
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(detail) << detail.error();
  ASSERT_EQ((*detail)["files"].size(), static_cast<std::size_t>(kFiles));
  for (const auto& f : (*detail)["files"]) ASSERT_EQ(f["additions"], 1) << f["path"];
  RecordProperty("detail_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

TEST_F(GitTest, OutgoingCommitsAreThoseTheUpstreamLacks) {
  fs::path bare;
  auto local = make_remote_and_clone(bare);
  EXPECT_EQ(call("git_outgoing_commits", {{"root", local.string()}, {"limit", 10}}), json::array());
  put(local, "b.txt", "b");
  const std::string one = commit_all(local, "one");
  put(local, "c.txt", "c");
  const std::string two = commit_all(local, "two");

  auto outgoing = call("git_outgoing_commits", {{"root", local.string()}, {"limit", 10}});
  ASSERT_TRUE(outgoing) << outgoing.error();
  EXPECT_EQ(hashes(*outgoing), (std::vector<std::string>{two, one}));
  EXPECT_EQ(hashes(*call("git_outgoing_commits", {{"root", local.string()}, {"limit", 1}})),
            (std::vector<std::string>{two}));

  git(local, {"checkout", "-q", "-b", "no-upstream"});
  EXPECT_EQ(call("git_outgoing_commits", {{"root", local.string()}, {"limit", 10}}), json::array());

  git(local, {"checkout", "-q", "--detach"});
  auto detached = call("git_outgoing_commits", {{"root", local.string()}, {"limit", 10}});
  ASSERT_FALSE(detached);
  EXPECT_EQ(detached.error(),
            "Failed to find current branch: cannot locate local branch 'HEAD'; class=Reference (4); code=NotFound (-3)");
}

}  // namespace
}  // namespace korvel::testing
