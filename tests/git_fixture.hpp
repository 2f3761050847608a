#pragma once
// Real repositories in a temporary home, driven through the real dispatch path. The user's and the system's
// git configuration are shut out, for the git program and for libgit2 alike.
#include <fcntl.h>
#include <git2.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/core.hpp"
#include "git/repository.hpp"
#include "test_support.hpp"

extern char** environ;

namespace korvel::testing {

using json = nlohmann::ordered_json;

struct ProgramRun {
  int code = -1;
  std::string output;  // standard output and standard error together
};

// Runs a program found on PATH with the given arguments, no shell.
inline ProgramRun run_program(std::vector<std::string> args) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), ::environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  ProgramRun run;
  if (rc != 0) {
    ::close(fds[0]);
    return run;
  }
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) run.output.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class GitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (home_.path() / ".config").c_str(), 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    // The git program used to build fixtures commits as this identity; libgit2 ignores these variables.
    ::setenv("GIT_AUTHOR_NAME", "Fixture", 1);
    ::setenv("GIT_AUTHOR_EMAIL", "fixture@example.com", 1);
    ::setenv("GIT_COMMITTER_NAME", "Fixture", 1);
    ::setenv("GIT_COMMITTER_EMAIL", "fixture@example.com", 1);
    // libgit2 reads its search paths once; point them at this test's home and an empty system folder.
    git::init_libgit2();
    fs::create_directories(home_.path() / "no-system-config");
    git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_GLOBAL, nullptr);
    git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_XDG, nullptr);
    const std::string empty = (home_.path() / "no-system-config").string();
    git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_SYSTEM, empty.c_str());
    git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_PROGRAMDATA, empty.c_str());
  }

  const fs::path& home() const { return home_.path(); }

  Answer call(const std::string& name, json args) { return core_.dispatcher().call(name, std::move(args)); }

  // Runs git in `dir`; a failure ends the test with git's output.
  std::string git(const fs::path& dir, std::vector<std::string> args) {
    args.insert(args.begin(), {"git", "-C", dir.string()});
    auto run = run_program(args);
    if (run.code != 0) {
      std::string line;
      for (const auto& a : args) line += a + " ";
      ADD_FAILURE() << line << "failed: " << run.output;
    }
    while (!run.output.empty() && run.output.back() == '\n') run.output.pop_back();
    return run.output;
  }

  // A new repository on branch main, with one commit of `files` unless `files` is empty.
  fs::path make_repo(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files = {}) {
    const fs::path dir = home() / name;
    fs::create_directories(dir);
    git(dir, {"init", "-q", "-b", "main"});
    if (!files.empty()) {
      for (const auto& [path, content] : files) put(dir, path, content);
      commit_all(dir, "initial");
    }
    return dir;
  }

  void put(const fs::path& dir, const std::string& path, const std::string& content) {
    fs::create_directories((dir / path).parent_path());
    write_file(dir / path, content);
  }

  std::string commit_all(const fs::path& dir, const std::string& message) {
    git(dir, {"add", "-A"});
    git(dir, {"commit", "-q", "-m", message});
    return git(dir, {"rev-parse", "HEAD"});
  }

  // A bare repository "remote.git" and a clone "local" of it that tracks origin/main.
  fs::path make_remote_and_clone(fs::path& bare) {
    bare = home() / "remote.git";
    auto seed = make_repo("seed", {{"a.txt", "one\n"}});
    git(home(), {"init", "-q", "--bare", "-b", "main", bare.string()});
    git(seed, {"push", "-q", bare.string(), "main"});
    git(home(), {"clone", "-q", bare.string(), (home() / "local").string()});
    return home() / "local";
  }

  TempHome home_;
  Core core_;
};

}  // namespace korvel::testing
