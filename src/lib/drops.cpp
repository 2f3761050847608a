// Files dropped onto a pane, stored under a name that replaces nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <fmt/format.h>

#include "base/os_error.hpp"
#include "base/utf8.hpp"
#include "lib/commands.hpp"
#include "lib/files.hpp"
#include "lib/paths.hpp"
#include "lib/text.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using paths::plain_form;

constexpr const char* kEmptyName = "Filename is empty after sanitization";
constexpr const char* kWriteFailed = "Failed to write file to ";
constexpr const char* kTempDirFailed = "Failed to create temp drop dir ";
constexpr const char* kNotADirectory = "Destination is not a directory: ";
constexpr const char* kNotAFile = "Source is not a file: ";
constexpr const char* kNoFilename = "Source path has no filename";
constexpr const char* kCopyFailed = "Failed to copy ";
// The page refuses a larger file before sending it, with the same text.
constexpr std::size_t kMaxDropBytes = 32 << 20;

struct Created {
  std::string name;
  files::SysResult<UniqueFd> fd;
};

// Creates the file under the first free name. The file is made with O_EXCL and O_NOFOLLOW, so an entry that
// appears after the free-name check (or a dangling link) is never written through or replaced: the search
// moves on instead.
Created create_unique(int dir, const std::string& name, mode_t mode) {
  const auto parts = paths::split_name(name);
  for (std::uint64_t n = 0;; ++n) {
    std::string candidate = n == 0 ? name : parts.stem + "_" + std::to_string(n) + parts.suffix;
    if (files::stat_at(dir, candidate)) continue;
    auto fd = files::open_at(dir, candidate, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
    if (!fd && fd.error() == EEXIST) continue;
    return {std::move(candidate), std::move(fd)};
  }
}

std::string write_failed(const fs::path& path, int err) {
  return kWriteFailed + plain_form(path) + ": " + os_error_text(err);
}

Answer write_unique(const std::string& folder, int dir, const std::string& filename,
                    const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() > kMaxDropBytes)
    return fail(fmt::format("File is too large to drop: {} bytes (at most {} bytes)", bytes.size(), kMaxDropBytes));
  const std::string name = paths::sanitize_filename(filename);
  if (name.empty()) return fail(kEmptyName);
  auto created = create_unique(dir, name, 0666);
  const fs::path path = fs::path(folder) / created.name;
  if (!created.fd) return fail(write_failed(path, created.fd.error()));
  auto written = files::write_all(created.fd->get(), {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  if (!written) {
    // The file is ours and incomplete: leave nothing half-written behind.
    ::unlinkat(dir, created.name.c_str(), 0);
    return fail(write_failed(path, written.error()));
  }
  return json(plain_form(path));
}

files::SysResult<UniqueFd> open_destination(const std::string& dest_dir) {
  auto st = files::stat_follow(dest_dir);
  if (!st) return std::unexpected(st.error());
  if (!S_ISDIR(st->st_mode)) return std::unexpected(ENOTDIR);
  return files::open(dest_dir, O_PATH | O_DIRECTORY);
}

// The user's runtime folder is private to them; the shared temporary folder is not, and a fixed name there
// could be taken first by another user, so there the name carries the user id.
fs::path drop_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/') return fs::path(runtime) / "korvel-drops";
  const char* tmp = std::getenv("TMPDIR");
  return fs::path(tmp && *tmp ? tmp : "/tmp") / ("korvel-drops-" + std::to_string(::geteuid()));
}

}  // namespace

Answer save_bytes_to_dir(const std::vector<std::uint8_t>& bytes, const std::string& filename,
                         const std::string& dest_dir) {
  auto dir = open_destination(dest_dir);
  if (!dir) return fail(kNotADirectory + utf8::lossy(dest_dir));
  return write_unique(dest_dir, dir->get(), filename, bytes);
}

Answer save_bytes_to_temp(const std::vector<std::uint8_t>& bytes, const std::string& filename) {
  const fs::path folder = drop_folder();
  auto dir_failed = [&](int err) { return fail(kTempDirFailed + plain_form(folder) + ": " + os_error_text(err)); };
  // The temporary folder is shared with other users: the drop folder is private, and one that is a link or
  // belongs to someone else is refused rather than written into.
  if (auto made = files::make_dirs(folder, 0700); !made) return dir_failed(made.error());
  auto dir = files::open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (!dir) return dir_failed(dir.error());
  struct stat st{};
  if (::fstat(dir->get(), &st) != 0) return dir_failed(errno);
  if (st.st_uid != ::geteuid()) return dir_failed(EPERM);
  return write_unique(folder.native(), dir->get(), filename, bytes);
}

Answer copy_file_to_dir(const std::string& source, const std::string& dest_dir) {
  auto src_st = files::stat_follow(source);
  if (!src_st || !S_ISREG(src_st->st_mode)) return fail(kNotAFile + utf8::lossy(source));
  auto dir = open_destination(dest_dir);
  if (!dir) return fail(kNotADirectory + utf8::lossy(dest_dir));

  std::string_view trimmed = source;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  const auto slash = trimmed.rfind('/');
  const std::string name(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
  if (name.empty() || name == "." || name == ".." || name == "/" || !utf8::valid(name))
    return fail(kNoFilename);

  auto created = create_unique(dir->get(), name, 0600);
  const fs::path path = fs::path(dest_dir) / created.name;
  auto copy_failed = [&](int err) {
    if (created.fd) ::unlinkat(dir->get(), created.name.c_str(), 0);
    return fail(kCopyFailed + utf8::lossy(source) + " to " + plain_form(path) + ": " + os_error_text(err));
  };
  if (!created.fd) return copy_failed(created.fd.error());
  auto in = files::open(source, O_RDONLY | O_NONBLOCK);
  if (!in) return copy_failed(in.error());
  struct stat st{};
  if (::fstat(in->get(), &st) != 0) return copy_failed(errno);
  if (!S_ISREG(st.st_mode)) return copy_failed(EINVAL);
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(in->get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return copy_failed(errno);
    if (n == 0) break;
    if (auto w = files::write_all(created.fd->get(), {buf, static_cast<std::size_t>(n)}); !w)
      return copy_failed(w.error());
  }
  if (::fchmod(created.fd->get(), st.st_mode & 07777) != 0) return copy_failed(errno);
  return json(plain_form(path));
}

}  // namespace korvel
