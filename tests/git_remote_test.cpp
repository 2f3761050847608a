// git_pull against a local bare repository; git_push through the real git program.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <thread>

#include "git_fixture.hpp"

namespace korvel::testing {
namespace {

class GitRemoteTest : public GitTest {
 protected:
  void SetUp() override {
    GitTest::SetUp();
    local_ = make_remote_and_clone(bare_);
    other_ = home() / "other";
    git(home(), {"clone", "-q", bare_.string(), other_.string()});
  }

  // A commit that reaches the remote from another clone.
  std::string push_from_other(const std::string& file) {
    put(other_, file, file);
    const std::string id = commit_all(other_, "from other");
    git(other_, {"push", "-q", "origin", "main"});
    return id;
  }

  json args(const std::string& remote = "origin", const std::string& branch = "main") {
    return {{"root", local_.string()}, {"remote", remote}, {"branch", branch}};
  }

  fs::path bare_, local_, other_;
};

// Puts PATH back whatever a test set it to.
class PathGuard {
 public:
  PathGuard() : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {}
  ~PathGuard() { ::setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

TEST_F(GitRemoteTest, PullUpToDateChangesNothing) {
  const std::string head = git(local_, {"rev-parse", "HEAD"});
  EXPECT_EQ(call("git_pull", args()), json(nullptr));
  EXPECT_EQ(git(local_, {"rev-parse", "HEAD"}), head);
  EXPECT_EQ(git(local_, {"status", "--porcelain"}), "");
}

TEST_F(GitRemoteTest, PullFastForwardsBranchAndWorkingTree) {
  put(other_, "a.txt", "one, changed upstream\n");
  const std::string theirs = push_from_other("new.txt");
  put(local_, "notes.txt", "local, untracked");
  EXPECT_EQ(call("git_pull", args()), json(nullptr));
  EXPECT_EQ(git(local_, {"rev-parse", "HEAD"}), theirs);
  EXPECT_EQ(git(local_, {"symbolic-ref", "HEAD"}), "refs/heads/main");
  EXPECT_EQ(read_file(local_ / "new.txt"), "new.txt");
  EXPECT_EQ(read_file(local_ / "a.txt"), "one, changed upstream\n");
  EXPECT_EQ(git(local_, {"status", "--porcelain"}), "?? notes.txt");
  EXPECT_EQ(git(local_, {"reflog", "-1", "--format=%gs", "main"}), "Fast-forward");
}

TEST_F(GitRemoteTest, PullKeepsALocalEditThatTheIncomingCommitWouldOverwrite) {
  put(other_, "a.txt", "upstream\n");
  push_from_other("new.txt");
  const std::string head = git(local_, {"rev-parse", "HEAD"});
  put(local_, "a.txt", "my unsaved work\n");
  auto r = call("git_pull", args());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to checkout: 1 conflict prevents checkout; class=Checkout (20); code=Conflict (-13)");
  EXPECT_EQ(read_file(local_ / "a.txt"), "my unsaved work\n");
  EXPECT_EQ(git(local_, {"rev-parse", "HEAD"}), head);
  EXPECT_EQ(git(local_, {"status", "--porcelain"}), " M a.txt");
}

TEST_F(GitRemoteTest, PullStopsAtADivergedBranchKeepingTheFetch) {
  const std::string theirs = push_from_other("theirs.txt");
  put(local_, "mine.txt", "mine");
  const std::string mine = commit_all(local_, "mine");
  auto r = call("git_pull", args());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Merge required - not implemented yet");
  EXPECT_EQ(git(local_, {"rev-parse", "HEAD"}), mine);
  EXPECT_EQ(git(local_, {"rev-parse", "FETCH_HEAD"}), theirs);
  EXPECT_FALSE(fs::exists(local_ / "theirs.txt"));
}

TEST_F(GitRemoteTest, PullRefusesUnknownRemotesAndBranchesMissingLocally) {
  auto r = call("git_pull", args("nope"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to find remote: remote 'nope' does not exist; class=Config (7); code=NotFound (-3)");

  git(other_, {"checkout", "-q", "-b", "feature"});
  push_from_other("feature.txt");  // pushes main, which has not moved
  git(other_, {"push", "-q", "origin", "feature"});
  r = call("git_pull", args("origin", "feature"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "Failed to find reference: reference 'refs/heads/feature' not found; class=Reference (4); code=NotFound (-3)");
}

TEST_F(GitRemoteTest, PushSendsTheBranch) {
  put(local_, "b.txt", "b");
  const std::string id = commit_all(local_, "b");
  EXPECT_EQ(call("git_push", args()), json(nullptr));
  EXPECT_EQ(git(bare_, {"rev-parse", "main"}), id);
  EXPECT_EQ(call("git_outgoing_commits", {{"root", local_.string()}, {"limit", 5}}), json::array());
}

TEST_F(GitRemoteTest, PushFailureCarriesGitsOwnWords) {
  const fs::path missing = home() / "missing.git";
  git(local_, {"remote", "add", "broken", missing.string()});
  auto r = call("git_push", args("broken"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to push: fatal: '" + missing.string() +
                           "' does not appear to be a git repository\nfatal: Could not read from remote repository.\n\n"
                           "Please make sure you have the correct access rights\nand the repository exists.");

  // Rejected: the remote moved on.
  push_from_other("theirs.txt");
  put(local_, "mine.txt", "mine");
  commit_all(local_, "mine");
  r = call("git_push", args());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Failed to push: To " + bare_.string() + "\n ! [rejected]")) << r.error();
}

TEST_F(GitRemoteTest, OptionLikeRemoteOrBranchNeverReachesGit) {
  // Were these passed on, git would run the "receive pack" program of the caller's choosing.
  const fs::path marker = home() / "ran";
  const std::string evil = "--receive-pack=touch " + marker.string();
  auto r = call("git_push", args(evil));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Remote name must not start with \"-\"");
  r = call("git_push", args("origin", evil));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Branch name must not start with \"-\"");
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(GitRemoteTest, PushWithoutGitOnPath) {
  PathGuard guard;
  fs::create_directories(home() / "empty-bin");
  ::setenv("PATH", (home() / "empty-bin").c_str(), 1);
  auto r = call("git_push", args());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to start git push: No such file or directory (os error 2)");
}

// Stand-in `git` programs: the exit status and the captured texts decide the answer.
TEST_F(GitRemoteTest, PushAnswerFollowsExitStatusAndOutput) {
  PathGuard guard;
  const fs::path bin = home() / "fake-bin";
  fs::create_directories(bin);
  ::setenv("PATH", bin.c_str(), 1);
  const std::string mb = std::to_string(1 << 20);
  struct Case {
    std::string script;
    std::string error;
  };
  const std::string root = local_.string();
  const Case cases[] = {
      {"exit 0", ""},
      {"exit 1", "Failed to push: git push exited with status exit code: 1"},
      {"echo '  only stdout  '; exit 2", "Failed to push: only stdout"},
      {"echo out; echo '\n err \n' >&2; exit 1", "Failed to push: err"},
      {"printf '%s|' \"$@\" >&2; exit 1", "Failed to push: -C|" + root + "|push|origin|main|"},
      {"echo 'fatal: Authentication failed for x' >&2; exit 128",
       "GitHub authentication required. Sign in with Git Credential Manager or run `gh auth login`, then push "
       "again. Details: fatal: Authentication failed for x"},
      {"echo 'error: RPC failed; HTTP 401 status code: 401' >&2; exit 1",
       "GitHub authentication required. Sign in with Git Credential Manager or run `gh auth login`, then push "
       "again. Details: error: RPC failed; HTTP 401 status code: 401"},
      {"echo \"$GIT_TERMINAL_PROMPT\" >&2; exit 1", "Failed to push: 0"},
      {"read line; echo \"read:$?\" >&2; exit 1", "Failed to push: read:1"},
      {"kill -9 $$", "Failed to push: git push exited with status exit code: 137"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    write_file(bin / "git", "#!/bin/sh\n" + c.script + "\n");
    fs::permissions(bin / "git", fs::perms::owner_all);
    auto r = call("git_push", args());
    if (c.error.empty()) {
      EXPECT_EQ(r, json(nullptr));
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
    }
  }

  // A megabyte on each stream, the error stream first: both pipes are drained at once.
  write_file(bin / "git", "#!/bin/sh\n/usr/bin/head -c " + mb + " /dev/zero | /usr/bin/tr '\\0' e >&2\n" +
                              "/usr/bin/head -c " + mb + " /dev/zero | /usr/bin/tr '\\0' o\nexit 1\n");
  auto r = call("git_push", args());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to push: " + std::string(1 << 20, 'e'));
}

// A remote over HTTP on 127.0.0.1 that answers every request with 401.
class UnauthorizedServer {
 public:
  UnauthorizedServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0)
      throw std::runtime_error("listen failed");
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~UnauthorizedServer() {
    ::shutdown(fd_, SHUT_RDWR);  // wakes accept()
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }

 private:
  void serve() {
    for (;;) {
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      std::string request;
      char buf[4096];
      ssize_t n;
      while (request.find("\r\n\r\n") == std::string::npos && (n = ::read(client, buf, sizeof buf)) > 0)
        request.append(buf, static_cast<std::size_t>(n));
      const std::string reply =
          "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"korvel\"\r\nContent-Length: 0\r\n"
          "Connection: close\r\n\r\n";
      (void)!::write(client, reply.data(), reply.size());
      ::close(client);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(GitRemoteTest, PushAuthenticationFailureAsksTheUserToSignIn) {
  UnauthorizedServer server;
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  const std::string prefix =
      "GitHub authentication required. Sign in with Git Credential Manager or run `gh auth login`, then push "
      "again. Details: ";
  struct Case {
    std::string url;
    std::string details;
  };
  const Case cases[] = {
      // Rejected credentials.
      {"http://user:wrong@" + host + "/repo.git", "fatal: Authentication failed for 'http://" + host + "/repo.git/'"},
      // No credentials, and no terminal to ask for them.
      {"http://" + host + "/repo.git",
       "fatal: could not read Username for 'http://" + host + "': terminal prompts disabled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    git(local_, {"remote", "set-url", "origin", c.url});
    auto r = call("git_push", args());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), prefix + c.details);
  }
}

}  // namespace
}  // namespace korvel::testing
