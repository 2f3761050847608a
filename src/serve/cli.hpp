#pragma once
// The program's command line: `korvel`, `korvel serve [options]`, `korvel --version`. Parsed apart from
// main() so that every accepted and refused form has a table test.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace korvel::serve {

inline constexpr std::size_t kMinTokenLength = 16;

struct CommandLine {
  enum class Action { Serve, Version, Help };
  Action action = Action::Serve;
  bool no_arguments = false;  // plain `korvel`: the desktop window was asked for
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;
  std::optional<std::string> token;
  bool open_browser = true;
  // Serve mode speaks plain HTTP: listening beyond this machine takes the user's say-so.
  bool allow_remote = false;
};

// `args` without the program name. The error is one line for standard error, shown above the usage.
Result<CommandLine> parse_command_line(const std::vector<std::string>& args);

std::string usage_text();

// --token, else a non-empty KORVEL_TOKEN (`env_token`), else 32 random bytes in hex. A token shorter than
// kMinTokenLength is refused with a text saying so.
Result<std::string> choose_token(const std::optional<std::string>& given, const char* env_token);

}  // namespace korvel::serve
