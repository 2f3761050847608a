// The memory vault: Markdown notes per workspace under the home folder, and a project's own MEMORY.md.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "lib/commands.hpp"
#include "lib/files.hpp"
#include "lib/paths.hpp"
#include "lib/text.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using paths::Contained;
using paths::plain_form;
using paths::with_reason;

constexpr const char* kCreateVault = "Could not create memory vault: ";
constexpr const char* kCreateWorkspaceFolder = "Could not create workspace memory folder: ";
constexpr const char* kOpenWorkspaceFolder = "Could not open workspace memory folder: ";
constexpr const char* kOpenVault = "Could not open memory vault: ";
constexpr const char* kEscapedVault = "Resolved path escaped the memory vault";
constexpr const char* kInspectNote = "Could not inspect note: ";
constexpr const char* kNoteTooLarge = "Note is larger than the memory editor limit";
constexpr const char* kReadNote = "Could not read note: ";
constexpr const char* kNotUtf8 = "stream did not contain valid UTF-8";
constexpr const char* kSaveNote = "Could not save note: ";
constexpr const char* kDeleteNote = "Could not delete note: ";
constexpr const char* kWriteIndex = "Could not write memory index: ";
constexpr const char* kProjectMissing = "Project folder does not exist: ";
constexpr const char* kCreateProjectMemory = "Could not create project memory folder: ";
constexpr const char* kOpenProject = "Could not open project folder: ";
constexpr const char* kOpenProjectMemory = "Could not open project memory folder: ";
constexpr const char* kEscapedProject = "Resolved path escaped the project folder";
constexpr const char* kWriteProjectMemory = "Could not write project memory: ";
constexpr std::string_view kGitignore = "# Korvel agent memory \u2014 not version controlled\n*\n";
// 4 MiB (4 × 1024 × 1024 bytes); memory_read checks a note's size against it before reading any
// content.
constexpr std::uint64_t kEditorLimit = 4'194'304;
// title_of looks for a heading only within this many leading lines.
constexpr std::size_t kTitleLines = 40;

// The vault is home/.korvel/memory, made on each call if missing; an existing folder, or a link to
// one, is accepted as it is.
Result<fs::path> vault_root() {
  auto home = paths::home_dir();
  if (!home) return home;
  const fs::path root = *home / ".korvel" / "memory";
  if (auto made = files::make_dirs(root); !made) return fail(with_reason(kCreateVault, made.error()));
  return root;
}

// The workspace's folder, created on use and held as the canonical vault root plus the components below it:
// a workspace folder that is a link leading out of the vault is refused.
Result<Contained> workspace_folder(const fs::path& vault, const std::string& workspace) {
  // The slug decides the folder, so workspace names that slug alike, such as "a b" and "a-b",
  // share one folder.
  const fs::path folder = vault / paths::workspace_slug(workspace);
  if (auto made = files::make_dirs(folder); !made) return fail(with_reason(kCreateWorkspaceFolder, made.error()));
  // Both paths are resolved before they are compared, so a link on the way out of the vault
  // appears as a prefix mismatch in components_below.
  auto canonical_folder = files::canonical(folder);
  if (!canonical_folder) return fail(with_reason(kOpenWorkspaceFolder, canonical_folder.error()));
  auto canonical_vault = files::canonical(vault);
  if (!canonical_vault) return fail(with_reason(kOpenVault, canonical_vault.error()));
  auto parts = paths::components_below(*canonical_vault, *canonical_folder);
  if (!parts) return fail(kEscapedVault);
  return Contained{*canonical_vault, std::move(*parts)};
}

// The folder holding the last part, reached without following links.
Result<UniqueFd> open_parent(const Contained& where) {
  auto dir = files::open_parent_beneath(where.root, where.parts);
  if (!dir) {
    // These two errors mean a part became a link or a non-folder after canonicalization, and they
    // are reported as escaping the vault.
    if (dir.error() == ELOOP || dir.error() == ENOTDIR) return fail(kEscapedVault);
    return fail(with_reason(kOpenWorkspaceFolder, dir.error()));
  }
  return std::move(*dir);
}

// entry is used for removal and target for reading and writing; both hold the canonical vault
// root.
struct Note {
  Contained entry;   // the note's own directory entry
  Contained target;  // where it leads: the entry itself unless it is a link inside the vault
};

Result<Note> resolve_note(const std::string& workspace, const std::string& file) {
  auto vault = vault_root();
  if (!vault) return fail(vault.error());
  auto name = paths::check_note_name(file);
  if (!name) return fail(name.error());
  auto folder = workspace_folder(*vault, workspace);
  if (!folder) return fail(folder.error());
  // entry and target both start as the workspace folder plus the checked note name.
  Note note{*folder, *folder};
  note.entry.parts.push_back(*name);
  note.target = note.entry;
  const fs::path path = note.entry.path();
  struct stat st{};
  // lstat looks at the entry itself; a missing entry or one that is not a link leaves target equal
  // to entry.
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // A dangling link stays as it is and is never written through; a live one must stay in the vault.
    if (auto target = files::canonical(path)) {
      // A link in ws/a.md that leads to another/b.md gives target parts {"another", "b.md"}:
      // another workspace folder is accepted, and only leaving the vault is refused.
      auto parts = paths::components_below(note.entry.root, *target);
      if (!parts) return fail(kEscapedVault);
      note.target.parts = std::move(*parts);
    }
  }
  return note;
}

// Returns the text of the first Markdown heading in the leading lines, else a title made from the
// file name. Example: "  ## Plan \r" gives "Plan", and a line holding only "###" is skipped.
// "my-notes_v2.md" gives "my notes v2".
std::string title_of(const std::string& content, const std::string& file) {
  std::size_t start = 0;
  for (std::size_t line = 0; line < kTitleLines && start < content.size(); ++line) {
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string_view text = std::string_view(content).substr(start, end - start);
    // At the last line, end is content.size(), so start moves past the end and the loop stops.
    start = end + 1;
    if (text.ends_with('\r')) text.remove_suffix(1);
    text = text::trim_start(text);
    if (!text.starts_with('#')) continue;
    while (text.starts_with('#')) text.remove_prefix(1);
    text = text::trim(text);
    if (!text.empty()) return std::string(text);
  }
  std::string title = file;
  if (title.ends_with(".md") || title.ends_with(".MD")) title.resize(title.size() - 3);
  std::replace(title.begin(), title.end(), '-', ' ');
  std::replace(title.begin(), title.end(), '_', ' ');
  title = std::string(text::trim(title));
  // A name such as ".md" trims to nothing, and the file name itself is then used.
  return title.empty() ? file : title;
}

std::int64_t millis_since_epoch(const struct timespec& t) {
  // Times before the epoch give 0; tv_sec 2 with tv_nsec 500000000 gives 2500.
  if (t.tv_sec < 0) return 0;
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

// A failed lstat counts as a link too, so the caller then applies the containment check.
bool is_link(int dir, const std::string& name) {
  auto st = files::stat_at(dir, name);
  return !st || S_ISLNK(st->st_mode);
}

// /proc/self/fd/<dir> resolves to the folder the descriptor is open on, so realpath gives where
// name really leads from that folder.
bool inside(const fs::path& vault, int dir, const std::string& name) {
  auto target = files::canonical(fs::path(fmt::format("/proc/self/fd/{}", dir)) / name);
  return target && paths::components_below(vault, *target).has_value();
}

}  // namespace

Answer memory_root() {
  auto root = vault_root();
  if (!root) return fail(root.error());
  return json(plain_form(*root));
}

Answer memory_read(const std::string& workspace, const std::string& file) {
  auto note = resolve_note(workspace, file);
  if (!note) return fail(note.error());
  auto dir = open_parent(note->target);
  if (!dir) return fail(dir.error());
  const std::string name = files::last_name(note->target.parts);
  auto st = files::stat_at(dir->get(), name);
  // A missing note, or anything that is not a regular file, reads as an empty string rather than
  // an error.
  if (!st || !S_ISREG(st->st_mode)) return json("");
  // O_NONBLOCK keeps the open from waiting if a FIFO takes the name after the stat; the fstat
  // below checks the type again on the opened descriptor.
  auto fd = files::open_at(dir->get(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (!fd) return fail(with_reason(kReadNote, fd.error()));
  struct stat meta{};
  if (::fstat(fd->get(), &meta) != 0) return fail(with_reason(kInspectNote, errno));
  if (!S_ISREG(meta.st_mode)) return json("");
  if (static_cast<std::uint64_t>(meta.st_size) > kEditorLimit) return fail(kNoteTooLarge);
  auto content = files::read_all(fd->get());
  if (!content) return fail(with_reason(kReadNote, content.error()));
  if (!utf8::valid(*content)) return fail(std::string(kReadNote) + kNotUtf8);
  return json(std::move(*content));
}

Answer memory_save_note(const std::string& workspace, const std::string& file, const std::string& contents) {
  auto note = resolve_note(workspace, file);
  if (!note) return fail(note.error());
  auto dir = open_parent(note->target);
  if (!dir) return fail(dir.error());
  // Writing at target means a link inside the vault is kept and its destination gets the content;
  // for a dangling link target equals entry, so the link is replaced by a file.
  if (auto r = files::replace_file(dir->get(), files::last_name(note->target.parts), contents); !r)
    return fail(with_reason(kSaveNote, r.error()));
  return json(nullptr);
}

Answer memory_delete(const std::string& workspace, const std::string& file) {
  auto note = resolve_note(workspace, file);
  if (!note) return fail(note.error());
  // The entry itself goes, as with any file removal: a link is removed, never what it leads to.
  auto dir = open_parent(note->entry);
  if (!dir) return fail(dir.error());
  const std::string name = files::last_name(note->entry.parts);
  auto target_dir = open_parent(note->target);
  if (!target_dir) return fail(target_dir.error());
  auto target = files::stat_at(target_dir->get(), files::last_name(note->target.parts));
  // If the target is missing, dangling or not a regular file, nothing is removed and the call
  // still reports success.
  if (!target || !S_ISREG(target->st_mode)) return json(nullptr);
  if (::unlinkat(dir->get(), name.c_str(), 0) != 0) return fail(with_reason(kDeleteNote, errno));
  return json(nullptr);
}

Answer memory_write_index(const std::string& workspace, const std::string& contents) {
  auto vault = vault_root();
  if (!vault) return fail(vault.error());
  auto folder = workspace_folder(*vault, workspace);
  if (!folder) return fail(folder.error());
  // Adding the file name makes open_parent return the workspace folder itself, opened part by
  // part.
  folder->parts.push_back("index.md");
  auto dir = open_parent(*folder);
  if (!dir) return fail(dir.error());
  if (auto r = files::replace_file(dir->get(), "index.md", contents); !r)
    return fail(with_reason(kWriteIndex, r.error()));
  return json(nullptr);
}

Answer memory_list_all() {
  auto vault = vault_root();
  if (!vault) return fail(vault.error());
  struct Summary {
    std::string workspace, file, title;
    std::int64_t updated_at;
    std::uint64_t size;
  };
  std::vector<Summary> notes;
  auto canonical_vault = files::canonical(*vault);
  auto vault_fd = canonical_vault ? files::open(*canonical_vault, O_RDONLY | O_DIRECTORY)
                                  : files::SysResult<UniqueFd>(std::unexpected(canonical_vault.error()));
  auto vault_stream = vault_fd ? files::dir_stream(std::move(*vault_fd))
                               : files::SysResult<files::DirStream>(std::unexpected(vault_fd.error()));
  // A vault that cannot be resolved, opened or read is listed as empty rather than failing.
  if (!vault_stream) return json::array();
  const int vault_dir = ::dirfd(vault_stream->get());
  while (const dirent* w = ::readdir(vault_stream->get())) {
    const std::string workspace = w->d_name;
    if (workspace == "." || workspace == ".." || !utf8::valid(workspace)) continue;
    struct stat st{};
    // Flag 0 follows links, so linked folders and notes are considered here; the is_link and
    // inside checks below drop the ones that lead out of the vault.
    if (::fstatat(vault_dir, workspace.c_str(), &st, 0) != 0 || !S_ISDIR(st.st_mode)) continue;
    // Notes are only read from inside the vault, whatever links a folder or note may be.
    if (is_link(vault_dir, workspace) && !inside(*canonical_vault, vault_dir, workspace)) continue;
    auto folder_fd = files::open_at(vault_dir, workspace, O_RDONLY | O_DIRECTORY);
    if (!folder_fd) continue;
    auto folder = files::dir_stream(std::move(*folder_fd));
    if (!folder) continue;
    const int folder_dir = ::dirfd(folder->get());
    while (const dirent* n = ::readdir(folder->get())) {
      const std::string file = n->d_name;
      if (!utf8::valid(file)) continue;
      const std::string lower = text::to_lower(file);
      // The extension is matched without regard to case, and the workspace index is left out of
      // the listing.
      if (!lower.ends_with(".md") || lower == "index.md") continue;
      struct stat note{};
      if (::fstatat(folder_dir, file.c_str(), &note, 0) != 0 || !S_ISREG(note.st_mode)) continue;
      if (is_link(folder_dir, file) && !inside(*canonical_vault, folder_dir, file)) continue;
      std::string content;
      if (auto fd = files::open_at(folder_dir, file, O_RDONLY | O_NONBLOCK)) {
        // An unreadable note or one that is not UTF-8 keeps empty content, so its title comes from
        // the file name and the note is still listed.
        if (auto read = files::read_all(fd->get()); read && utf8::valid(*read)) content = std::move(*read);
      }
      notes.push_back({workspace, file, title_of(content, file), millis_since_epoch(note.st_mtim),
                       static_cast<std::uint64_t>(note.st_size)});
    }
  }
  // Newest first; the stable sort keeps notes with equal times in the order they were read from
  // the directories.
  std::stable_sort(notes.begin(), notes.end(),
                   [](const Summary& a, const Summary& b) { return a.updated_at > b.updated_at; });
  json out = json::array();
  for (const auto& n : notes) {
    json item = json::object();
    item["workspace"] = n.workspace;
    item["file"] = n.file;
    item["title"] = n.title;
    item["updatedAt"] = n.updated_at;
    item["size"] = n.size;
    out.push_back(std::move(item));
  }
  return out;
}

Answer memory_sync_project(const std::string& project_root, const std::string& contents) {
  const fs::path root{project_root};
  auto st = files::stat_follow(root);
  if (!st || !S_ISDIR(st->st_mode)) return fail(kProjectMissing + utf8::lossy(project_root));
  const fs::path memory = root / ".korvel";
  if (auto made = files::make_dirs(memory); !made) return fail(with_reason(kCreateProjectMemory, made.error()));
  // Containment is settled before anything is written, .gitignore included.
  auto canonical_root = files::canonical(root);
  if (!canonical_root) return fail(with_reason(kOpenProject, canonical_root.error()));
  auto canonical_memory = files::canonical(memory);
  if (!canonical_memory) return fail(with_reason(kOpenProjectMemory, canonical_memory.error()));
  // The canonical .korvel folder must lie below the canonical project root, so a .korvel link that
  // leads elsewhere is refused.
  auto parts = paths::components_below(*canonical_root, *canonical_memory);
  if (!parts) return fail(kEscapedProject);
  // The added name makes open_parent_beneath return the .korvel folder itself.
  parts->push_back("MEMORY.md");
  auto dir = files::open_parent_beneath(*canonical_root, *parts);
  if (!dir) {
    if (dir.error() == ELOOP || dir.error() == ENOTDIR) return fail(kEscapedProject);
    return fail(with_reason(kOpenProjectMemory, dir.error()));
  }
  // The file is made only when no entry of any kind has that name; O_EXCL with O_NOFOLLOW also
  // refuses a name that appears in between.
  if (!files::stat_at(dir->get(), ".gitignore")) {
    // Created once and never rewritten; a failure here does not stop the memory file.
    if (auto fd = files::open_at(dir->get(), ".gitignore", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666))
      (void)files::write_all(fd->get(), kGitignore);
  }
  // MEMORY.md is replaced whole on each call, so a failed write leaves the previous content in
  // place.
  if (auto r = files::replace_file(dir->get(), "MEMORY.md", contents); !r)
    return fail(with_reason(kWriteProjectMemory, r.error()));
  return json(nullptr);
}

}  // namespace korvel
