// git_status through the bridge against `git status --porcelain -uall`, on a repository of 100,000 tracked
// files in nested folders with 50 modified and 50 untracked files, warm cache. Prints both medians and the
// ratio (goal: at most 1.0, bar 1.5), and what a repeated git_status on the unchanged repository costs.
// Before each full sample one modified file is rewritten with the same bytes, for both sides alike: that
// ends the bridge's remembered answer without changing what either reports.
//
//   bench_git_status [--data DIR] [--samples N]
//
// The repository is generated once into DIR (default: bench-data/git-status-100k in the build folder) and
// reused by later runs.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/core.hpp"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using json = nlohmann::ordered_json;

namespace {

constexpr int kTop = 20, kMid = 50, kFiles = 100;  // 100,000 files, three levels deep
constexpr int kModified = 50, kUntracked = 50;

int run(std::vector<std::string> args, bool quiet = true) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void must(std::vector<std::string> args) {
  if (run(args) != 0) {
    std::cerr << "failed: " << args[0] << " " << args[1] << " ...\n";
    std::exit(1);
  }
}

void write(const fs::path& p, const std::string& content) {
  std::ofstream out(p, std::ios::binary);
  out << content;
}

fs::path file_path(const fs::path& repo, int i) {
  return repo / fmt::format("pkg{:02}", i / (kMid * kFiles)) / fmt::format("mod{:02}", (i / kFiles) % kMid) /
         fmt::format("file{:03}.txt", i % kFiles);
}

void generate(const fs::path& data, const fs::path& repo) {
  std::cerr << "generating " << repo << " (once)...\n";
  fs::remove_all(data);
  fs::create_directories(repo);
  for (int i = 0; i < kTop * kMid * kFiles; ++i) {
    if (i % kFiles == 0) fs::create_directories(file_path(repo, i).parent_path());
    write(file_path(repo, i), fmt::format("line one of file {}\nline two\n", i));
  }
  const std::string dir = repo.string();
  must({"git", "-C", dir, "init", "-q", "-b", "main"});
  must({"git", "-C", dir, "add", "-A"});
  must({"git", "-C", dir, "-c", "user.name=Bench", "-c", "user.email=bench@example.com", "commit", "-q", "-m", "all"});
  for (int k = 0; k < kModified; ++k) write(file_path(repo, k * 1999), "changed\n");
  for (int k = 0; k < kUntracked; ++k)
    write(file_path(repo, k * 1999).parent_path() / fmt::format("untracked{:02}.txt", k), "new\n");
  write(data / "ready", "");
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  fs::path data = KORVEL_BENCH_DATA;
  int samples = 11;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--data") data = argv[i + 1];
    else if (flag == "--samples") samples = std::max(1, std::atoi(argv[i + 1]));
  }
  const fs::path repo = data / "repo";
  if (!fs::exists(data / "ready")) generate(data, repo);

  korvel::Core core;
  const json args = {{"root", repo.string()}};
  auto bridge_once = [&] {
    const auto t = Clock::now();
    auto answer = core.dispatcher().call("git_status", args);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
    if (!answer) {
      std::cerr << "git_status failed: " << answer.error() << "\n";
      std::exit(1);
    }
    return std::make_pair(ms, (*answer)["files"].size());
  };
  auto git_once = [&] {
    const auto t = Clock::now();
    if (run({"git", "-C", repo.string(), "status", "--porcelain", "-uall"}) != 0) std::exit(1);
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
  };
  const fs::path touched = file_path(repo, 0);
  auto touch = [&] { write(touched, "changed\n"); };

  // Warm the page cache and let git settle its index (it rewrites racily clean entries once).
  for (int i = 0; i < 2; ++i) git_once();
  const double first = bridge_once().first;
  std::vector<double> bridge, git, repeat;
  std::size_t entries = 0;
  for (int i = 0; i < samples; ++i) {
    touch();
    git.push_back(git_once());
    touch();
    auto [ms, n] = bridge_once();
    bridge.push_back(ms);
    entries = n;
    auto [again, n2] = bridge_once();
    repeat.push_back(again);
    if (n2 != n) {
      std::cerr << "the repeated answer differs\n";
      return 1;
    }
  }
  if (entries != static_cast<std::size_t>(kModified + kUntracked)) {
    std::cerr << "unexpected entry count " << entries << "\n";
    return 1;
  }
  const double b = median(bridge), g = median(git), r = median(repeat);
  std::cout << fmt::format("git status --porcelain -uall       median {:8.1f} ms\n", g);
  std::cout << fmt::format("git_status (bridge)                median {:8.1f} ms\n", b);
  std::cout << fmt::format("git_status again, unchanged repo   median {:8.1f} ms\n", r);
  std::cout << fmt::format("git_status first call (sets up its watches) {:8.1f} ms\n", first);
  std::cout << fmt::format("ratio {:.2f} (goal <= 1.0, bar <= 1.5); repeat ratio {:.3f}; {} samples, {} entries\n",
                           b / g, r / g, samples, entries);
  return 0;
}
