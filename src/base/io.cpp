/*
 * Loops on write until the whole view is out, retrying interrupted calls and skipping past the
 * bytes each short write took.
 */
#include "base/io.hpp"

#include <unistd.h>

#include <cerrno>

namespace korvel {

std::expected<void, int> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace korvel
