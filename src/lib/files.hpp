#pragma once
// Descriptor-level file work. Every path reaching the kernel goes through here so that a NUL byte can never
// shorten it, links are followed only where a caller asks, and writes replace files whole.
#include <dirent.h>
#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/io.hpp"
#include "base/unique_fd.hpp"

namespace korvel::files {

namespace fs = std::filesystem;

// An errno value on failure.
template <class T>
using SysResult = std::expected<T, int>;

bool has_nul(std::string_view s);

SysResult<struct stat> stat_follow(const fs::path& path);
SysResult<struct stat> stat_at(int dir, const std::string& name);  // the entry itself, links not followed
SysResult<fs::path> canonical(const fs::path& path);
SysResult<UniqueFd> open(const fs::path& path, int flags, mode_t mode = 0);
SysResult<UniqueFd> open_at(int dir, const std::string& name, int flags, mode_t mode = 0);
SysResult<void> make_dirs(const fs::path& path, mode_t mode = 0777);

// Opens the folder `root`/parts[0]/.../parts[n-2] one component at a time with O_NOFOLLOW, so a link planted
// after a containment check cannot redirect the work (ELOOP or ENOTDIR then). With no parts, the root itself.
SysResult<UniqueFd> open_parent_beneath(const fs::path& root, std::span<const std::string> parts);
// The name of the last part inside the folder from open_parent_beneath ("." for the root itself).
inline std::string last_name(std::span<const std::string> parts) { return parts.empty() ? "." : parts.back(); }

struct DirCloser {
  void operator()(DIR* d) const noexcept { ::closedir(d); }
};
using DirStream = std::unique_ptr<DIR, DirCloser>;
// Takes over a descriptor opened with O_RDONLY | O_DIRECTORY.
SysResult<DirStream> dir_stream(UniqueFd fd);

SysResult<std::string> read_all(int fd);
using ::korvel::write_all;

// Writes `bytes` to a new file next to `name` and renames it over `name`: a failure at any point leaves the
// old file whole. An existing regular file keeps its permission bits (and owner where allowed). A link at
// `name` is replaced by the file, never written through.
SysResult<void> replace_file(int dir, const std::string& name, std::string_view bytes);

}  // namespace korvel::files
