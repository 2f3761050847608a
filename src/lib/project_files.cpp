// The file explorer's and preview editor's access to the open workspace. Every target is resolved inside the
// workspace and then reached by walking down from the root without following links.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "base/utf8.hpp"
#include "lib/commands.hpp"
#include "lib/files.hpp"
#include "lib/paths.hpp"
#include "lib/text.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using paths::Contained;
using paths::kNotAFolder;
using paths::plain_form;
using paths::with_reason;

constexpr const char* kReadFolder = "Could not read folder: ";
constexpr const char* kNotAFile = "Path is not a file: ";
constexpr const char* kInspectFile = "Could not inspect file: ";
constexpr const char* kTooLarge = "File is larger than the preview editor limit";
constexpr const char* kReadFile = "Could not read file: ";
constexpr const char* kBinary = "Binary files cannot be opened in the preview editor";
constexpr const char* kNotUtf8 = "File is not valid UTF-8 text";
constexpr const char* kSaveFile = "Could not save file: ";
// 2 MiB (2 × 1024 × 1024 bytes); a file of exactly this size is still accepted.
constexpr std::uint64_t kPreviewLimit = 2'097'152;

// Exact, case-sensitive matches only: "Dist" or "node_modules2" are still listed. Used only when
// listing folders.
bool never_shown(std::string_view name) {
  for (const char* hidden : {".git", ".turbo", ".vite", "dist", "node_modules", "target"})
    if (name == hidden) return true;
  return false;
}

// A link found where the resolved path had none was planted after the check.
std::string walk_error(int err) {
  // ELOOP and ENOTDIR from the walk become the workspace rule's message; any other errno is
  // reported as an open failure with the system's reason.
  return err == ELOOP || err == ENOTDIR ? std::string(paths::kOutsideWorkspace)
                                        : with_reason(paths::kOpenWorkspacePath, err);
}

// The parent is kept open so the later opens and stats use that descriptor plus `name`, not the
// path text again.
struct Target {
  Contained where;
  UniqueFd parent;
  std::string name;
  struct stat st;  // the entry itself, not followed
};

// Steps in order: canonical root, containment check, walk to the parent beneath the root, stat of
// the last name without following it. The first failing step supplies the error, and a link as the
// final entry is refused.
Result<Target> resolve_target(const std::string& root, const std::string& relative) {
  auto canonical_root = paths::resolve_workspace_root(root);
  if (!canonical_root) return fail(canonical_root.error());
  auto where = paths::resolve_inside_root(*canonical_root, relative);
  if (!where) return fail(where.error());
  auto parent = files::open_parent_beneath(where->root, where->parts);
  if (!parent) return fail(walk_error(parent.error()));
  std::string name = files::last_name(where->parts);
  auto st = files::stat_at(parent->get(), name);
  if (!st) return fail(walk_error(st.error()));
  if (S_ISLNK(st->st_mode)) return fail(paths::kOutsideWorkspace);
  return Target{std::move(*where), std::move(*parent), std::move(name), *st};
}

// Always joined with "/": parts {"src", "lib"} and "a.cpp" give "src/lib/a.cpp"; with no parts
// only the name is returned.
std::string join_relative(const std::vector<std::string>& parts, const std::string& name) {
  std::string out;
  for (const auto& part : parts) out += part + "/";
  return out + name;
}

}  // namespace

Answer project_list_dir(const std::string& root, const std::string& relative) {
  auto target = resolve_target(root, relative);
  if (!target) return fail(target.error());
  if (!S_ISDIR(target->st.st_mode)) return fail(kNotAFolder + plain_form(target->where.path()));
  // Opened again with O_DIRECTORY and O_NOFOLLOW, so an entry replaced by a link or a non-folder
  // after the stat makes this open fail.
  auto dir = files::open_at(target->parent.get(), target->name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (!dir) return fail(with_reason(kReadFolder, dir.error()));
  // The raw descriptor is taken before the stream takes ownership; it stays valid for stat_at
  // while the stream lives.
  const int fd = dir->get();
  auto stream = files::dir_stream(std::move(*dir));
  if (!stream) return fail(with_reason(kReadFolder, stream.error()));

  struct Entry {
    std::string key, name;
    bool is_dir;
    std::optional<std::uint64_t> size;
  };
  std::vector<Entry> entries;
  while (const dirent* d = ::readdir(stream->get())) {
    std::string name = d->d_name;
    // Dot entries, names that are not valid UTF-8 and the never-shown names are dropped before any
    // stat.
    if (name == "." || name == ".." || !utf8::valid(name) || never_shown(name)) continue;
    Entry e{text::to_lower(name), name, d->d_type == DT_DIR, std::nullopt};
    // Kind and size of the entry itself: a link is never followed, so it is listed as a non-folder.
    if (d->d_type != DT_DIR && d->d_type != DT_LNK) {
      auto st = files::stat_at(fd, name);
      // When d_type is unknown, the stat decides the kind; an entry whose stat fails is left out
      // of the list. Only regular files get a size.
      if (!st) continue;
      e.is_dir = S_ISDIR(st->st_mode);
      if (S_ISREG(st->st_mode)) e.size = static_cast<std::uint64_t>(st->st_size);
    }
    entries.push_back(std::move(e));
  }
  // Folders first, then by lower-cased name; the stable sort keeps readdir order among names whose
  // keys are equal.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.is_dir != b.is_dir) return a.is_dir;
    return a.key < b.key;
  });
  json out = json::array();
  for (const auto& e : entries) {
    json item = json::object();
    item["name"] = e.name;
    // Built from the listed folder's parts, so each path is relative to the workspace root, not to
    // the listed folder.
    item["relative_path"] = join_relative(target->where.parts, e.name);
    item["is_dir"] = e.is_dir;
    item["size"] = e.size ? json(*e.size) : json(nullptr);
    out.push_back(std::move(item));
  }
  return out;
}

Answer project_read_file(const std::string& root, const std::string& relative) {
  auto target = resolve_target(root, relative);
  if (!target) return fail(target.error());
  const std::string shown = plain_form(target->where.path());
  if (!S_ISREG(target->st.st_mode)) return fail(kNotAFile + shown);
  // Non-blocking, so a pipe swapped in after the check cannot hang the command lane.
  auto fd = files::open_at(target->parent.get(), target->name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  // ELOOP here means the final entry became a link after the stat.
  if (!fd) return fail(fd.error() == ELOOP ? std::string(paths::kOutsideWorkspace) : with_reason(kReadFile, fd.error()));
  struct stat st{};
  // The earlier stat was taken by name; this fstat checks the file that was actually opened,
  // including its size.
  if (::fstat(fd->get(), &st) != 0) return fail(with_reason(kInspectFile, errno));
  if (!S_ISREG(st.st_mode)) return fail(kNotAFile + shown);
  if (static_cast<std::uint64_t>(st.st_size) > kPreviewLimit) return fail(kTooLarge);
  auto content = files::read_all(fd->get());
  if (!content) return fail(with_reason(kReadFile, content.error()));
  // Any NUL byte counts as binary and is checked before UTF-8, so such a file gets kBinary, not
  // kNotUtf8.
  if (content->find('\0') != std::string::npos) return fail(kBinary);
  if (!utf8::valid(*content)) return fail(kNotUtf8);
  return json(std::move(*content));
}

Answer project_write_file(const std::string& root, const std::string& relative, const std::string& contents) {
  auto target = resolve_target(root, relative);
  if (!target) return fail(target.error());
  // Only an existing regular file can be saved; this command never creates a file. On success the
  // answer is null.
  if (!S_ISREG(target->st.st_mode)) return fail(kNotAFile + plain_form(target->where.path()));
  if (auto r = files::replace_file(target->parent.get(), target->name, contents); !r)
    return fail(with_reason(kSaveFile, r.error()));
  return json(nullptr);
}

}  // namespace korvel
