#pragma once
#include <expected>
#include <string_view>

namespace korvel {

// Writes every byte, going on after short writes and interruptions. The error is the errno value.
std::expected<void, int> write_all(int fd, std::string_view bytes);

}  // namespace korvel
