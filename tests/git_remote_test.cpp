// git_pull and git_push against a local bare repository, through the real git program.
#include <arpa/inet.h>
#include <signal.h>
#include <unistd.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <future>
#include <thread>

#include "git/commands.hpp"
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

// A fetch that hangs is stopped at its time limit; without a git program the fetch still happens (libgit2).
TEST_F(GitRemoteTest, PullStopsAtItsTimeLimitAndFetchesWithoutAGitProgram) {
  PathGuard guard;
  struct EnvGuard {
    ~EnvGuard() { ::unsetenv("GIT_SSH_COMMAND"); }
  } env_guard;
  const fs::path bin = home() / "ssh-bin";
  fs::create_directories(bin);
  write_file(bin / "stuck-ssh", "#!/bin/sh\n[ \"$1\" = -G ] && exit 0\nexec sleep 600\n");
  fs::permissions(bin / "stuck-ssh", fs::perms::owner_all);
  ::setenv("PATH", (bin.string() + ":" + std::getenv("PATH")).c_str(), 1);
  ::setenv("GIT_SSH_COMMAND", "stuck-ssh", 1);
  git(local_, {"remote", "set-url", "origin", "ssh://git@example.invalid/repo.git"});
  const auto started = std::chrono::steady_clock::now();
  auto r = git::git_pull(local_.string(), "origin", "main", std::chrono::milliseconds(1500));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to fetch: git fetch did not finish within 2 seconds and was stopped");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

  git(local_, {"remote", "set-url", "origin", bare_.string()});
  push_from_other("incoming.txt");
  fs::create_directories(home() / "empty-bin");
  ::setenv("PATH", (home() / "empty-bin").c_str(), 1);
  ASSERT_TRUE(call("git_pull", args()));
  EXPECT_EQ(read_file(local_ / "incoming.txt"), "incoming.txt");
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

// The branch field names one branch; a refspec in it would force or redirect the update.
TEST_F(GitRemoteTest, BranchAndRemoteMustBeNamesNotRefspecs) {
  push_from_other("theirs.txt");
  put(local_, "mine.txt", "mine");
  const std::string mine = commit_all(local_, "mine");  // local and remote have both moved
  struct Case {
    const char* command;
    std::string remote, branch, error;
  };
  const Case cases[] = {
      {"git_pull", "origin", "+main:main", "Not a valid branch name: +main:main"},
      {"git_pull", "origin", "main:main", "Not a valid branch name: main:main"},
      {"git_push", "origin", "main:other", "Not a valid branch name: main:other"},
      {"git_push", "origin", "ma..in", "Not a valid branch name: ma..in"},
      {"git_push", "origin", "", "Not a valid branch name: "},
      {"git_push", bare_.string(), "main", "Not a valid remote name: " + bare_.string()},
      {"git_push", "ext::sh -c touch% x", "main", "Not a valid remote name: ext::sh -c touch% x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.remote + " " + c.branch);
    auto r = call(c.command, args(c.remote, c.branch));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  // "+main" is a branch name git allows; as an explicit refspec it can only name that branch, never force.
  auto forced = call("git_push", args("origin", "+main"));
  ASSERT_FALSE(forced);
  EXPECT_TRUE(forced.error().starts_with("Failed to push: error: src refspec refs/heads/+main does not match any"))
      << forced.error();
  EXPECT_EQ(git(local_, {"rev-parse", "main"}), mine);
  EXPECT_EQ(git(bare_, {"log", "-1", "--format=%s", "main"}), "from other");
  EXPECT_EQ(git(bare_, {"branch", "--list", "other"}), "");
}

// What git starts for an ssh remote: no terminal to ask on, ssh in batch mode unless the user chose their
// own command, and a push that never finishes is stopped with everything it started.
TEST_F(GitRemoteTest, PushOverSshNeverWaitsOnATerminal) {
  PathGuard guard;
  struct EnvGuard {
    ~EnvGuard() {
      ::unsetenv("GIT_SSH_COMMAND");
      ::unsetenv("GIT_SSH");
    }
  } env_guard;
  const fs::path bin = home() / "ssh-bin";
  fs::create_directories(bin);
  ::setenv("PATH", (bin.string() + ":" + std::getenv("PATH")).c_str(), 1);
  const fs::path seen = home() / "ssh-seen";
  // Records its arguments, its session and its controlling terminal (fields 6 and 7 of /proc/self/stat),
  // then asks on /dev/tty as ssh does about an unknown host key.
  const std::string ssh_script = "#!/bin/sh\necho \"args: $*\" > " + seen.string() +
                                 "\nset -- $(cut -d' ' -f6,7 /proc/$$/stat)\necho \"sid: $1 tty: $2\" >> " +
                                 seen.string() + "\n{ read answer < /dev/tty; } 2>/dev/null && exit 0\n" +
                                 "echo 'Host key verification failed.' >&2; exit 255\n";
  write_file(bin / "ssh", ssh_script);
  write_file(bin / "my-ssh", ssh_script);
  fs::permissions(bin / "ssh", fs::perms::owner_all);
  fs::permissions(bin / "my-ssh", fs::perms::owner_all);
  git(local_, {"remote", "set-url", "origin", "ssh://git@example.invalid/repo.git"});

  const std::string own_sid = std::to_string(::getsid(0));
  struct Case {
    const char* ssh_command;
    bool batch;
  };
  for (const Case& c : {Case{nullptr, true}, Case{"my-ssh -o User=me", false}}) {
    SCOPED_TRACE(c.ssh_command ? c.ssh_command : "default ssh");
    if (c.ssh_command) ::setenv("GIT_SSH_COMMAND", c.ssh_command, 1);
    fs::remove(seen);
    auto r = call("git_push", args());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Failed to push: Host key verification failed.")) << r.error();
    const std::string text = read_file(seen);
    EXPECT_EQ(text.find("-o BatchMode=yes") != std::string::npos, c.batch) << text;
    EXPECT_EQ(text.find("sid: " + own_sid + " "), std::string::npos) << text;
    EXPECT_NE(text.find(" tty: 0\n"), std::string::npos) << text;
  }

  // A remote that never answers: the push is stopped at its time limit, ssh with it.
  const fs::path pid_file = home() / "ssh-pid";
  write_file(bin / "stuck-ssh", "#!/bin/sh\n[ \"$1\" = -G ] && exit 0\necho $$ > " + pid_file.string() + "\nexec sleep 600\n");
  fs::permissions(bin / "stuck-ssh", fs::perms::owner_all);
  ::setenv("GIT_SSH_COMMAND", "stuck-ssh", 1);
  const auto started = std::chrono::steady_clock::now();
  auto r = git::git_push(local_.string(), "origin", "main", std::chrono::milliseconds(1500));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to push: git push did not finish within 2 seconds and was stopped");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  const pid_t stuck = std::stoi(read_file(pid_file));
  // Gone, or a zombie waiting for whoever inherited it.
  auto running = [&] {
    std::string stat;
    try {
      stat = read_file("/proc/" + std::to_string(stuck) + "/stat");
    } catch (...) {
      return false;
    }
    const auto paren = stat.rfind(')');
    return !stat.empty() && paren != std::string::npos && stat.compare(paren, 4, ") Z ") != 0;
  };
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
       running() && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(running()) << "the stuck ssh still runs";
}

// A push waiting on a remote holds up neither the rest of git nor the file commands.
TEST_F(GitRemoteTest, APushWaitingOnTheNetworkBlocksNothingElse) {
  PathGuard guard;
  struct EnvGuard {
    ~EnvGuard() { ::unsetenv("GIT_SSH_COMMAND"); }
  } env_guard;
  const fs::path bin = home() / "ssh-bin";
  fs::create_directories(bin);
  const fs::path pid_file = home() / "ssh-pid";
  write_file(bin / "stuck-ssh", "#!/bin/sh\n[ \"$1\" = -G ] && exit 0\necho $$ > " + pid_file.string() + "\nexec sleep 600\n");
  fs::permissions(bin / "stuck-ssh", fs::perms::owner_all);
  ::setenv("PATH", (bin.string() + ":" + std::getenv("PATH")).c_str(), 1);
  ::setenv("GIT_SSH_COMMAND", "stuck-ssh", 1);
  git(local_, {"remote", "set-url", "origin", "ssh://git@example.invalid/repo.git"});

  std::promise<Answer> pushed;
  core_.dispatcher().dispatch("git_push", args(), [&](Answer a) { pushed.set_value(std::move(a)); });
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       read_file(pid_file).empty() && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_FALSE(read_file(pid_file).empty()) << "the push never reached ssh";

  std::promise<Answer> status, listing;
  core_.dispatcher().dispatch("git_status", {{"root", local_.string()}}, [&](Answer a) { status.set_value(std::move(a)); });
  core_.dispatcher().dispatch("project_list_dir", {{"root", local_.string()}, {"relative", ""}},
                              [&](Answer a) { listing.set_value(std::move(a)); });
  auto status_answer = status.get_future();
  auto listing_answer = listing.get_future();
  const bool answered = status_answer.wait_for(std::chrono::seconds(5)) == std::future_status::ready &&
                        listing_answer.wait_for(std::chrono::seconds(5)) == std::future_status::ready;

  ::kill(std::stoi(read_file(pid_file)), SIGKILL);  // the remote goes away: the push ends
  auto answer = pushed.get_future();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_FALSE(answer.get());
  ASSERT_EQ(status_answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  ASSERT_EQ(listing_answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_TRUE(answered) << "git_status or project_list_dir waited for the push";
  EXPECT_TRUE(status_answer.get());
  EXPECT_TRUE(listing_answer.get());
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
      {"printf '%s|' \"$@\" >&2; exit 1", "Failed to push: -C|" + root + "|push|origin|refs/heads/main:refs/heads/main|"},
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
