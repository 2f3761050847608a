/*
 * Wraps stat, open, realpath, mkdir, directory streams and reads so that each refuses a path or
 * name holding a NUL byte with EINVAL and reports any failure as an errno value in a SysResult.
 * Descriptors opened here always get O_CLOEXEC and come back owned by UniqueFd. replace_file
 * builds on stat_at, open_at and write_all: it writes a randomly named file in the same folder,
 * carries over an existing regular file's mode and owner, syncs it, and renames it over the
 * target.
 */
#include "lib/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include <fmt/format.h>

namespace korvel::files {

// A C string ends at its first NUL, so such a name would reach the kernel as a shorter path; each
// wrapper here checks this first.
bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

SysResult<struct stat> stat_follow(const fs::path& path) {
  if (has_nul(path.native())) return std::unexpected(EINVAL);
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(errno);
  return st;
}

SysResult<struct stat> stat_at(int dir, const std::string& name) {
  if (has_nul(name)) return std::unexpected(EINVAL);
  struct stat st{};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(errno);
  return st;
}

SysResult<fs::path> canonical(const fs::path& path) {
  if (has_nul(path.native())) return std::unexpected(EINVAL);
  if (path.empty()) return std::unexpected(ENOENT);
  // With a null buffer, realpath returns memory from malloc, which is why the result is copied
  // into the path and then freed.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return std::unexpected(errno);
  fs::path out(resolved);
  ::free(resolved);
  return out;
}

SysResult<UniqueFd> open(const fs::path& path, int flags, mode_t mode) {
  if (has_nul(path.native())) return std::unexpected(EINVAL);
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(errno);
  return UniqueFd(fd);
}

SysResult<UniqueFd> open_at(int dir, const std::string& name, int flags, mode_t mode) {
  if (has_nul(name)) return std::unexpected(EINVAL);
  const int fd = ::openat(dir, name.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(errno);
  return UniqueFd(fd);
}

SysResult<void> make_dirs(const fs::path& path, mode_t mode) {
  if (has_nul(path.native())) return std::unexpected(EINVAL);
  if (::mkdir(path.c_str(), mode) == 0) return {};
  int err = errno;
  // Missing parents are made first, recursively and with mode 0777, so only the last folder gets
  // the caller's mode. Example: make_dirs("/x/y", 0700) with no /x creates /x, then retries /x/y
  // once.
  if (err == ENOENT && path.has_relative_path() && path.parent_path() != path) {
    if (auto parent = make_dirs(path.parent_path(), 0777); !parent) return parent;
    if (::mkdir(path.c_str(), mode) == 0) return {};
    err = errno;
  }
  // An existing folder, or a link to one, is fine; a dangling link or a file is not.
  std::error_code ec;
  if (err == EEXIST && fs::is_directory(path, ec)) return {};
  return std::unexpected(err);
}

SysResult<UniqueFd> open_parent_beneath(const fs::path& root, std::span<const std::string> parts) {
  auto dir = open(root, O_PATH | O_DIRECTORY);
  if (!dir) return dir;
  // The loop stops before the last part, which the caller opens inside the returned folder: parts
  // {"a", "b.md"} opens only root and then "a".
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto next = open_at(dir->get(), parts[i], O_PATH | O_DIRECTORY | O_NOFOLLOW);
    if (!next) return next;
    dir = std::move(next);
  }
  return dir;
}

SysResult<DirStream> dir_stream(UniqueFd fd) {
  DIR* d = ::fdopendir(fd.get());
  if (!d) return std::unexpected(errno);
  // Once fdopendir succeeds, the DIR owns the descriptor, so UniqueFd releases it rather than
  // closing it too.
  fd.release();
  return DirStream(d);
}

SysResult<std::string> read_all(int fd) {
  std::string out;
  struct stat st{};
  // The size is only a capacity hint; a failed fstat or a size of 0 still reads until end of file.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

namespace {

std::string temp_name() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return fmt::format(".korvel-{:016x}.tmp", rng());
}

}  // namespace

SysResult<void> replace_file(int dir, const std::string& name, std::string_view bytes) {
  if (has_nul(name)) return std::unexpected(EINVAL);
  auto old = stat_at(dir, name);
  // keep is true only for a regular file at the name itself; a link, a missing name or any other
  // type is handled as a new file.
  const bool keep = old && S_ISREG(old->st_mode);
  if (keep) {
    // A file the user may not write stays unwritable, as it would be when written in place.
    auto probe = open_at(dir, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK);
    if (!probe) return std::unexpected(probe.error());
  }

  std::string tmp;
  UniqueFd fd;
  // Up to 16 random names are tried. Only EEXIST moves on to the next one, so sixteen collisions
  // in a row end as EEXIST.
  for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
    tmp = temp_name();
    // A private mode until the content is complete; a new file ends up as the umask allows.
    auto f = open_at(dir, tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, keep ? 0600 : 0666);
    if (f) fd = std::move(*f);
    else if (f.error() != EEXIST) return std::unexpected(f.error());
  }
  if (!fd) return std::unexpected(EEXIST);

  // From here on the temporary file exists, so each failure closes and removes it and leaves name
  // as it was.
  auto fail_with = [&](int err) -> SysResult<void> {
    fd.reset();
    ::unlinkat(dir, tmp.c_str(), 0);
    return std::unexpected(err);
  };
  if (keep) {
    if (old->st_uid != ::geteuid() || old->st_gid != ::getegid()) {
      // Best effort: only root may give the file away, but a member may still keep its group.
      if (::fchown(fd.get(), old->st_uid, old->st_gid) != 0) (void)::fchown(fd.get(), static_cast<uid_t>(-1), old->st_gid);
    }
    if (::fchmod(fd.get(), old->st_mode & 07777) != 0) return fail_with(errno);
  }
  if (auto w = write_all(fd.get(), bytes); !w) return fail_with(w.error());
  if (::fsync(fd.get()) != 0) return fail_with(errno);
  // The descriptor is released before close so that a close error can be reported; fail_with then
  // has nothing left to close.
  if (::close(fd.release()) != 0) return fail_with(errno);
  if (::renameat(dir, tmp.c_str(), dir, name.c_str()) != 0) return fail_with(errno);
  // Make the rename itself durable; the content is already safe either way.
  if (auto d = open_at(dir, ".", O_RDONLY | O_DIRECTORY)) (void)::fsync(d->get());
  return {};
}

}  // namespace korvel::files
