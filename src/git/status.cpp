// git_status, git_stage_file, git_unstage_file, git_discard_changes.
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "base/process.hpp"
#include "base/unique_fd.hpp"
#include "base/user_dirs.hpp"
#include "base/utf8.hpp"
#include "git/commands.hpp"
#include "git/error.hpp"
#include "git/repository.hpp"
#include "git/status.hpp"
#include "git/text.hpp"

namespace korvel::git {
namespace {

constexpr std::string_view kStatusFailed = "Failed to get git status: ";
constexpr std::string_view kBareRepository = "Bare repositories are not supported";
constexpr std::string_view kHeadTreeFailed = "Failed to get HEAD tree: ";
constexpr std::string_view kRemoveFromIndexFailed = "Failed to remove file from index: ";
constexpr std::string_view kResetInIndexFailed = "Failed to reset file in index: ";
constexpr std::string_view kDiscardFailed = "Failed to discard changes: ";

std::string stage_failed(const std::string& file) { return "Failed to stage file " + file + ": "; }
std::string stage_removal_failed(const std::string& file) { return "Failed to stage file removal " + file + ": "; }

constexpr unsigned kIndexChanged =
    GIT_STATUS_INDEX_NEW | GIT_STATUS_INDEX_MODIFIED | GIT_STATUS_INDEX_DELETED | GIT_STATUS_INDEX_RENAMED;

const char* status_name(unsigned s) {
  if (s & kIndexChanged) return "staged";
  if (s & GIT_STATUS_WT_NEW) return "untracked";
  if (s & GIT_STATUS_WT_MODIFIED) return "modified";
  if (s & GIT_STATUS_WT_DELETED) return "deleted";
  if (s & GIT_STATUS_WT_RENAMED) return "renamed";
  return "unknown";
}

// One record of `git status --porcelain=v2 -z` is "<kind> <fields...> <path>\0"; the path is the last
// field and may hold spaces. Nothing when a record is one libgit2 would describe differently.
std::optional<StatusEntries> parse_porcelain_v2(std::string_view out, std::string_view untracked) {
  std::map<std::string, unsigned, std::less<>> by_path;
  // `git ls-files -z --others`: one untracked path per record.
  for (std::size_t end; (end = untracked.find('\0')) != std::string_view::npos; untracked.remove_prefix(end + 1))
    by_path[std::string(untracked.substr(0, end))] |= GIT_STATUS_WT_NEW;
  if (!untracked.empty()) return std::nullopt;
  while (!out.empty()) {
    const std::size_t end = out.find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view record = out.substr(0, end);
    out.remove_prefix(end + 1);
    if (record.size() < 3 || record[1] != ' ') return std::nullopt;
    const char kind = record[0];
    if (kind == '#') continue;
    if (kind == '?') {
      by_path[std::string(record.substr(2))] |= GIT_STATUS_WT_NEW;
      continue;
    }
    // Renames are off; unmerged entries, ignored files and anything newer go to libgit2.
    if (kind != '1') return std::nullopt;
    // "1 XY sub mH mI mW hH hI path": the path follows the eighth space.
    std::size_t at = 0;
    for (int field = 0; field < 8 && at != std::string_view::npos; ++field) at = record.find(' ', at + 1);
    if (at == std::string_view::npos || record.size() < 4) return std::nullopt;
    const char x = record[2], y = record[3];
    if (record.substr(5, 4) != "N...") return std::nullopt;  // a submodule
    unsigned bits = 0;
    switch (x) {
      case '.': break;
      case 'M': bits |= GIT_STATUS_INDEX_MODIFIED; break;
      case 'A': bits |= GIT_STATUS_INDEX_NEW; break;
      case 'D': bits |= GIT_STATUS_INDEX_DELETED; break;
      case 'T': bits |= GIT_STATUS_INDEX_TYPECHANGE; break;
      default: return std::nullopt;
    }
    switch (y) {
      case '.': break;
      case 'M': bits |= GIT_STATUS_WT_MODIFIED; break;
      case 'D': bits |= GIT_STATUS_WT_DELETED; break;
      case 'T': bits |= GIT_STATUS_WT_TYPECHANGE; break;
      default: return std::nullopt;  // 'A' is an intent-to-add entry
    }
    by_path[std::string(record.substr(at + 1))] |= bits;
  }
  // libgit2 pairs the index and working-tree changes of one path into one entry, in byte order of the path.
  StatusEntries entries;
  entries.reserve(by_path.size());
  for (auto& [path, bits] : by_path) entries.push_back(StatusEntry{path, bits});
  return entries;
}

// Runs `op` on the converted path; a conversion failure reads like a failure of `op` itself.
template <class Op>
Result<void> with_repo_path(const std::string& file, std::string_view failure_prefix, Op op) {
  auto path = to_repo_path(file);
  if (!path) return fail(std::string(failure_prefix) + path.error());
  const int rc = op(path->c_str());
  if (rc < 0) return git_fail(failure_prefix, rc);
  return {};
}


// ---------------------------------------------------------------------------------------------------------
// A repeated status of an unchanged repository. Each watched repository keeps an inotify instance over every
// folder of its working tree (".git" folders left out), its git folders and the config and ignore files
// outside it; while none of them reports a change, the last list of changes is still the answer. Watches are
// in place before the scan they guard, so a change during the scan shows at the next call.
//
// Only on local file systems, where every change passes through this kernel; not for trees that would take
// more than kMaxWatchedFolders watches, which are shared with every other program of the user.

constexpr std::size_t kMaxWatchedFolders = 20000;
constexpr std::size_t kMaxWatchedRepositories = 4;
constexpr std::uint32_t kTreeEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                      IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

bool local_file_system(const std::string& path) {
  struct statfs fs {};
  if (::statfs(path.c_str(), &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case 0x2fc12fc1:  // zfs
      return true;
    default:
      return false;
  }
}

// Files outside the repository that change what status reports: the user's and the system's git
// configuration and the default ignore and attributes files. Compared by their stat data at every call.
std::vector<std::string> outside_files() {
  std::vector<std::string> files = {"/etc/gitconfig"};
  // git itself reads HOME, never USERPROFILE.
  const auto home = user_dirs::env_path("HOME");
  if (home) files.push_back((*home / ".gitconfig").string());
  auto config = user_dirs::env_path("XDG_CONFIG_HOME");
  if (!config && home) config = *home / ".config";
  if (config)
    for (const char* name : {"git/config", "git/ignore", "git/attributes"}) files.push_back((*config / name).string());
  return files;
}

struct FileStamp {
  bool exists = false;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t mtime_ns = 0, ctime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

std::vector<FileStamp> stamps(const std::vector<std::string>& files) {
  std::vector<FileStamp> out;
  for (const auto& f : files) {
    struct stat st {};
    FileStamp stamp;
    if (::stat(f.c_str(), &st) == 0) {
      stamp = {true, st.st_ino, st.st_size, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec,
               st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec};
    }
    out.push_back(stamp);
  }
  return out;
}

class StatusWatch {
 public:
  // Nothing when the tree cannot be watched as a whole.
  static std::unique_ptr<StatusWatch> start(const std::string& workdir, std::vector<std::string> git_dirs,
                                            std::vector<std::string> config_files) {
    if (!local_file_system(workdir)) return nullptr;
    for (const auto& dir : git_dirs)
      if (!local_file_system(dir)) return nullptr;
    auto watch = std::unique_ptr<StatusWatch>(new StatusWatch());
    watch->fd_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!watch->fd_) return nullptr;
    watch->config_files_ = std::move(config_files);
    watch->config_stamps_ = stamps(watch->config_files_);
    for (const auto& dir : git_dirs)
      for (const char* sub : {"", "refs", "info"})
        if (!watch->add_tree(dir + sub, true)) return nullptr;
    if (!watch->add_tree(workdir, false)) return nullptr;
    return watch;
  }

  // Takes in what happened since the last call: true when nothing did. Folders that appeared are watched
  // before this returns, so the scan that follows a change is covered.
  bool unchanged() {
    bool changed = !entries.has_value();
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->mask & IN_Q_OVERFLOW) {
          broken_ = true;
          continue;
        }
        if (event->mask & IN_IGNORED) continue;
        const std::string_view name = event->len ? std::string_view(event->name) : std::string_view();
        const bool in_git_dir = git_watches_.contains(event->wd);
        // Lock files come and go with every git run, also one that changes nothing; what a run changes
        // arrives as the rename of its lock file onto the real name.
        if (in_git_dir && name.ends_with(".lock")) continue;
        changed = true;
        if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) && name != ".git") {
          auto parent = folders_.find(event->wd);
          if (parent != folders_.end() && !add_tree(parent->second + "/" + std::string(name), in_git_dir))
            broken_ = true;
        }
      }
    }
    if (stamps(config_files_) != config_stamps_) broken_ = true;
    return !changed && !broken_;
  }

  bool broken() const { return broken_; }

  std::optional<StatusEntries> entries;

 private:
  StatusWatch() = default;

  bool add_tree(const std::string& root, bool git_dir) {
    std::vector<std::string> pending = {root};
    while (!pending.empty()) {
      std::string dir = std::move(pending.back());
      pending.pop_back();
      if (folders_.size() >= kMaxWatchedFolders) return false;
      const int wd = ::inotify_add_watch(fd_.get(), dir.c_str(), kTreeEvents);
      if (wd < 0) {
        // Gone since it was listed (the scan will see that) or not a folder: nothing to watch.
        if (errno == ENOENT || errno == ENOTDIR) continue;
        return false;
      }
      folders_[wd] = dir;
      if (git_dir) {
        git_watches_.insert(wd);
        // Only refs/ is walked inside a git folder; objects never change what status says.
        if (!dir.ends_with("/refs") && dir.find("/refs/") == std::string::npos) continue;
      }
      UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!fd) continue;
      DIR* listing = ::fdopendir(fd.get());
      if (!listing) continue;
      fd.release();
      std::unique_ptr<DIR, int (*)(DIR*)> owned(listing, ::closedir);
      while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || name == ".git") continue;
        unsigned char type = entry->d_type;
        std::string child = dir + "/" + std::string(name);
        if (type == DT_UNKNOWN) {
          struct stat st {};
          if (::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) type = DT_DIR;
        }
        if (type == DT_DIR) pending.push_back(std::move(child));
      }
    }
    return true;
  }

  UniqueFd fd_;
  std::unordered_map<int, std::string> folders_;  // watch descriptor → folder
  std::unordered_set<int> git_watches_;
  std::vector<std::string> config_files_;
  std::vector<FileStamp> config_stamps_;
  bool broken_ = false;
};

// The watched repositories by git folder, most recently used first. A caller takes a watch out while it
// scans and puts it back after, so no lock is held across the scan and two callers never share one.
class StatusWatches {
 public:
  std::unique_ptr<StatusWatch> take(const std::string& key) {
    std::lock_guard lock(mutex_);
    for (auto it = watches_.begin(); it != watches_.end(); ++it) {
      if (it->first != key) continue;
      auto watch = std::move(it->second);
      watches_.erase(it);
      return watch;
    }
    return nullptr;
  }
  void put(const std::string& key, std::unique_ptr<StatusWatch> watch) {
    std::unique_ptr<StatusWatch> dropped;  // closed outside the lock
    std::lock_guard lock(mutex_);
    watches_.emplace_front(key, std::move(watch));
    if (watches_.size() > kMaxWatchedRepositories) {
      dropped = std::move(watches_.back().second);
      watches_.pop_back();
    }
  }

 private:
  std::mutex mutex_;  // guards watches_
  std::list<std::pair<std::string, std::unique_ptr<StatusWatch>>> watches_;
};

StatusWatches& status_watches() {
  static StatusWatches watches;
  return watches;
}

}  // namespace

Result<StatusEntries> status_from_libgit2(git_repository* repo) {
  git_status_options options;
  git_status_options_init(&options, 1);
  options.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
  options.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS;
  int rc = 0;
  auto list = make<StatusListPtr>(rc, git_status_list_new, repo, &options);
  if (rc < 0) return git_fail(kStatusFailed, rc);

  StatusEntries entries;
  const std::size_t count = git_status_list_entrycount(list.get());
  entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const git_status_entry* entry = git_status_byindex(list.get(), i);
    if (!entry) break;
    const git_diff_delta* delta = entry->head_to_index ? entry->head_to_index : entry->index_to_workdir;
    const char* path = delta ? delta->old_file.path : nullptr;
    entries.push_back(StatusEntry{path ? std::string(path) : std::string(), static_cast<unsigned>(entry->status)});
  }
  return entries;
}

std::optional<StatusEntries> status_from_git_program(git_repository* repo) {
  if (git_repository_is_bare(repo)) return std::nullopt;
  const char* workdir = git_repository_workdir(repo);
  const char* gitdir = git_repository_path(repo);
  if (!workdir || !gitdir) return std::nullopt;
  // Variables that would make git read another index, object store or configuration than libgit2 does.
  for (const char* name : {"GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY", "GIT_ALTERNATE_OBJECT_DIRECTORIES",
                           "GIT_COMMON_DIR", "GIT_NAMESPACE", "GIT_CONFIG", "GIT_CONFIG_PARAMETERS",
                           "GIT_CONFIG_COUNT", "GIT_CONFIG_GLOBAL", "GIT_CONFIG_SYSTEM"})
    if (std::getenv(name)) return std::nullopt;
  // libgit2 orders a case-insensitive index without regard to case; git's porcelain order is plain bytes.
  {
    int rc = 0;
    auto config = make<ConfigPtr>(rc, git_repository_config_snapshot, repo);
    int ignore_case = 0;
    if (rc < 0) {
      clear_git_error();
      return std::nullopt;
    }
    if (git_config_get_bool(&ignore_case, config.get(), "core.ignorecase") < 0) clear_git_error();
    if (ignore_case) return std::nullopt;
  }

  // Two gits side by side: one checks the index against HEAD and the working tree, the other walks the tree
  // for untracked files. `git status -uall` does both one after the other; together they take as long as
  // the slower. No optional locks: a status in the panel must never take the index lock from a git an agent
  // is running, and libgit2 would not write the index either. No rename detection, as in libgit2's list.
  const std::vector<std::string> repo_args = {"git", "--git-dir=" + std::string(gitdir),
                                              "--work-tree=" + std::string(workdir)};
  auto with = [&](std::initializer_list<const char*> more) {
    std::vector<std::string> args = repo_args;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  auto others = std::async(std::launch::async, [args = with({"ls-files", "-z", "--others", "--exclude-standard"})] {
    return run_captured(args, {"GIT_OPTIONAL_LOCKS=0"});
  });
  auto tracked = run_captured(with({"status", "--porcelain=v2", "-z", "--untracked-files=no", "--no-renames",
                                    "--ignore-submodules=none"}),
                              {"GIT_OPTIONAL_LOCKS=0"});
  auto untracked = others.get();
  if (!tracked || tracked->exit_code != 0 || !untracked || untracked->exit_code != 0) return std::nullopt;
  return parse_porcelain_v2(tracked->out, untracked->out);
}

json status_files_json(const StatusEntries& entries) {
  json files = json::array();
  for (const auto& e : entries) {
    json record = json::object();
    record["path"] = utf8::valid(e.path) ? e.path : std::string();
    record["status"] = status_name(e.bits);
    record["staged"] = (e.bits & kIndexChanged) != 0;
    files.push_back(std::move(record));
  }
  return files;
}

Result<StatusEntries> status_entries(git_repository* repo) {
  auto scan = [&]() -> Result<StatusEntries> {
    if (auto fast = status_from_git_program(repo)) return std::move(*fast);
    return status_from_libgit2(repo);
  };
  const char* workdir = git_repository_workdir(repo);
  if (!workdir || git_repository_is_bare(repo)) return scan();
  std::string key = git_repository_path(repo);
  std::vector<std::string> git_dirs = {key};
  if (const char* common = git_repository_commondir(repo); common && key != common) git_dirs.emplace_back(common);
  std::string tree(workdir);
  if (tree.size() > 1 && tree.back() == '/') tree.pop_back();

  auto watch = status_watches().take(key);
  if (watch && watch->unchanged()) {
    StatusEntries cached = *watch->entries;
    status_watches().put(key, std::move(watch));
    return cached;
  }
  if (!watch || watch->broken()) watch = StatusWatch::start(tree, git_dirs, outside_files());
  auto entries = scan();
  if (watch && entries) {
    watch->entries = *entries;
    status_watches().put(key, std::move(watch));
  }
  return entries;
}

Result<json> git_status(const std::string& root) {
  auto repo = open_repository(root);
  if (!repo) return fail(repo.error());

  auto entries = status_entries(repo->get());
  if (!entries) return fail(entries.error());
  json answer = json::object();
  answer["files"] = status_files_json(*entries);
  answer["branch"] = to_json(branch_info(repo->get()));
  return answer;
}

Result<void> git_stage_file(const std::string& root, const std::string& file) {
  auto repo = open_repository(root);
  if (!repo) return fail(repo.error());
  int rc = 0;
  auto index = make<IndexPtr>(rc, git_repository_index, repo->get());
  if (rc < 0) return git_fail(kGetIndexFailed, rc);
  const char* workdir = git_repository_workdir(repo->get());
  if (!workdir) return fail(std::string(kBareRepository));

  // The converted path names the file when it is usable, so "sub\\a.txt" finds sub/a.txt here as it does in
  // the index. lstat, not stat: a link whose target is gone still exists and is staged as a link.
  auto converted = to_repo_path(file);
  const std::string on_disk = converted ? std::string(workdir) + *converted
                              : !file.empty() && file[0] == '/' ? file
                                                                : std::string(workdir) + file;
  struct stat st {};
  const bool exists = ::lstat(on_disk.c_str(), &st) == 0;
  auto staged = exists ? with_repo_path(file, stage_failed(file),
                                        [&](const char* p) { return git_index_add_bypath(index.get(), p); })
                       : with_repo_path(file, stage_removal_failed(file),
                                        [&](const char* p) { return git_index_remove_bypath(index.get(), p); });
  if (!staged) return staged;
  if ((rc = git_index_write(index.get())) < 0) return git_fail(kWriteIndexFailed, rc);
  return {};
}

Result<void> git_unstage_file(const std::string& root, const std::string& file) {
  auto repo = open_repository(root);
  if (!repo) return fail(repo.error());
  int rc = 0;
  auto head = make<ReferencePtr>(rc, git_repository_head, repo->get());
  if (rc < 0) return git_fail(kHeadFailed, rc);
  auto commit = make<ObjectPtr>(rc, git_reference_peel, head.get(), GIT_OBJECT_COMMIT);
  if (rc < 0) return git_fail(kHeadCommitFailed, rc);
  auto tree = make<TreePtr>(rc, git_commit_tree, reinterpret_cast<::git_commit*>(commit.get()));
  if (rc < 0) return git_fail(kHeadTreeFailed, rc);
  auto index = make<IndexPtr>(rc, git_repository_index, repo->get());
  if (rc < 0) return git_fail(kGetIndexFailed, rc);

  auto path = to_repo_path(file);
  TreeEntryPtr entry;
  if (path) {
    entry = make<TreeEntryPtr>(rc, git_tree_entry_bypath, tree.get(), path->c_str());
    if (rc < 0) clear_git_error();
  }
  if (!entry) {
    // New in the index (or an unusable path): there is no HEAD version to go back to.
    auto removed = with_repo_path(file, kRemoveFromIndexFailed,
                                  [&](const char* p) { return git_index_remove_bypath(index.get(), p); });
    if (!removed) return removed;
  } else {
    git_index_entry reset{};
    reset.mode = git_tree_entry_filemode(entry.get());
    git_oid_cpy(&reset.id, git_tree_entry_id(entry.get()));
    reset.path = path->c_str();
    reset.flags = static_cast<std::uint16_t>(std::min<std::size_t>(path->size(), GIT_INDEX_ENTRY_NAMEMASK));
    if ((rc = git_index_add(index.get(), &reset)) < 0) return git_fail(kResetInIndexFailed, rc);
  }
  if ((rc = git_index_write(index.get())) < 0) return git_fail(kWriteIndexFailed, rc);
  return {};
}

Result<void> git_discard_changes(const std::string& root, const std::string& file) {
  auto repo = open_repository(root);
  if (!repo) return fail(repo.error());
  if (file.find('\0') != std::string::npos) return fail(std::string(kDiscardFailed) + std::string(kNulByteText));

  auto path = to_repo_path(file);
  if (!path) return fail(std::string(kDiscardFailed) + path.error());

  // The path is a file's name, not a pattern: "app/[id].tsx" or a file named "*" must reset that file only,
  // never every file the pattern would match.
  git_checkout_options options;
  git_checkout_options_init(&options, GIT_CHECKOUT_OPTIONS_VERSION);
  options.checkout_strategy = GIT_CHECKOUT_FORCE | GIT_CHECKOUT_DISABLE_PATHSPEC_MATCH;
  char* paths[] = {path->data()};
  options.paths = {paths, 1};
  if (const int rc = git_checkout_head(repo->get(), &options); rc < 0) return git_fail(kDiscardFailed, rc);
  return {};
}

}  // namespace korvel::git
