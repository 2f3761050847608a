// Desktop workspace folders.
#include <dirent.h>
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
using paths::kNotAFolder;
using paths::plain_form;
using paths::with_reason;

constexpr const char* kReadDesktop = "Could not read Desktop directory: ";
constexpr const char* kFolderMissing = "Folder does not exist: ";
constexpr const char* kOpenFolder = "Could not open folder: ";
constexpr const char* kNameRequired = "Workspace name is required";
constexpr const char* kNameForbidden = "Workspace name contains characters Windows cannot use in folder names";
constexpr const char* kNameNotFolder = "Workspace name must be a folder name";
constexpr const char* kFolderExists = "Folder already exists: ";
constexpr const char* kExistsNotFolder = "Path already exists and is not a folder: ";
constexpr const char* kCreateFolder = "Could not create workspace folder: ";
// At most 12 names are returned.
constexpr std::size_t kMaxListed = 12;

}  // namespace

Answer workspace_desktop_dir() {
  auto desktop = paths::desktop_dir();
  if (!desktop) return fail(desktop.error());
  return json(plain_form(*desktop));
}

Answer workspace_list_desktop_dirs(const std::string& query) {
  auto desktop = paths::desktop_dir();
  if (!desktop) return fail(desktop.error());
  // Trimmed and lower-cased the same way as the keys, so matching is a case-insensitive substring
  // test; an empty query matches every folder.
  const std::string filter = text::to_lower(text::trim(query));

  auto dir = files::open(*desktop, O_RDONLY | O_DIRECTORY);
  if (!dir) return fail(with_reason(kReadDesktop, dir.error()));
  const int fd = dir->get();
  auto stream = files::dir_stream(std::move(*dir));
  if (!stream) return fail(with_reason(kReadDesktop, stream.error()));
  struct Found {
    std::string key, name;
  };
  std::vector<Found> found;
  while (const dirent* entry = ::readdir(stream->get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || !utf8::valid(name)) continue;
    struct stat st{};
    // Flags of 0 follow links, so a link to a folder on the desktop is listed; entries whose stat
    // fails are skipped.
    if (::fstatat(fd, name.c_str(), &st, 0) != 0 || !S_ISDIR(st.st_mode)) continue;
    std::string key = text::to_lower(name);
    if (!filter.empty() && key.find(filter) == std::string::npos) continue;
    found.push_back({std::move(key), name});
  }
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.key < b.key; });
  json names = json::array();
  // The cut comes after sorting, so the answer is the first twelve names in alphabetical order of
  // their lower-cased keys.
  for (std::size_t i = 0; i < found.size() && i < kMaxListed; ++i) names.push_back(found[i].name);
  return names;
}

// Input starting with "/" is used as given; anything else is taken below the desktop, and empty
// input means the desktop itself: "projects/app" becomes the desktop path plus "projects/app".
Answer workspace_resolve_dir(const std::string& input) {
  const std::string typed = paths::normalize_dir_input(input);
  fs::path candidate;
  if (!typed.empty() && typed.front() == '/') {
    candidate = typed;
  } else {
    auto desktop = paths::desktop_dir();
    if (!desktop) return fail(desktop.error());
    candidate = typed.empty() ? *desktop : *desktop / typed;
  }
  auto st = files::stat_follow(candidate);
  // Any stat failure is reported as a missing folder, whatever the errno.
  if (!st) return fail(kFolderMissing + plain_form(candidate));
  if (!S_ISDIR(st->st_mode)) return fail(kNotAFolder + plain_form(candidate));
  // Canonical form resolves links, so the answer names the real folder.
  auto canonical = files::canonical(candidate);
  if (!canonical) return fail(with_reason(kOpenFolder, canonical.error()));
  return json(plain_form(*canonical));
}

Answer workspace_create_desktop_dir(const std::string& raw_name) {
  const std::string name = paths::normalize_dir_input(raw_name);
  if (name.empty()) return fail(kNameRequired);
  if (paths::has_forbidden_folder_char(name)) return fail(kNameForbidden);
  // "." and ".." are refused here by name, apart from the character check above.
  if (name == "." || name == "..") return fail(kNameNotFolder);
  auto desktop = paths::desktop_dir();
  if (!desktop) return fail(desktop.error());
  const fs::path target = *desktop / name;
  // Any existing entry is refused, following links; the message depends on whether it is a folder.
  if (auto st = files::stat_follow(target))
    return fail((S_ISDIR(st->st_mode) ? kFolderExists : kExistsNotFolder) + plain_form(target));
  // 0777 is reduced by the process umask; an entry created after the check above fails here with
  // the system's reason.
  if (::mkdir(target.c_str(), 0777) != 0) return fail(with_reason(kCreateFolder, errno));
  auto canonical = files::canonical(target);
  if (!canonical) return fail(with_reason(paths::kOpenWorkspaceFolder, canonical.error()));
  return json(plain_form(*canonical));
}

}  // namespace korvel
