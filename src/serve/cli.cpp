/*
 * Turns the program's arguments into a CommandLine and picks the serve token. Only the first
 * argument chooses among version, help and serve. After "serve", flags and "--name VALUE" or
 * "--name=VALUE" options are read in order, and a repeated option's last value wins. The first
 * unknown or malformed argument ends parsing with an error. choose_token runs afterwards on
 * whatever token the options left.
 */
#include "serve/cli.hpp"

#include <charconv>

#include <fmt/format.h>

#include "serve/auth.hpp"

namespace korvel::serve {
namespace {

// Only plain digits pass: "-1", "+80", "80x" and "65536" are refused. "0" passes and means any
// free port.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  unsigned value = 0;
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::string usage_text() {
  return "Usage: korvel                 open Korvel's window (or bring the running one to the front)\n"
         "       korvel korvel://...   hand a link to the running Korvel\n"
         "       korvel serve [--host HOST] [--port PORT] [--token TOKEN] [--no-open] [--allow-remote]\n"
         "       korvel --version\n"
         "\n"
         "  --host HOST    address to listen on (default 127.0.0.1)\n"
         "  --port PORT    port to listen on; 0 picks a free one (default 0)\n"
         "  --token TOKEN  secret required by every connection, at least 16 characters\n"
         "                 (default: $KORVEL_TOKEN, else a random one)\n"
         "  --no-open      do not open the address in a browser\n"
         "  --allow-remote listen on an address other machines can reach (plain HTTP: anyone\n"
         "                 on the network path can read the token and the terminals)\n";
}

Result<CommandLine> parse_command_line(const std::vector<std::string>& args) {
  CommandLine line;
  if (args.empty()) {
    line.no_arguments = true;
    return line;
  }
  // --version and --help count only in first place. After serve, --help anywhere returns Help and
  // ignores the rest.
  if (args[0] == "--version") return CommandLine{.action = CommandLine::Action::Version};
  if (args[0] == "--help" || args[0] == "-h") return CommandLine{.action = CommandLine::Action::Help};
  if (args[0] != "serve") return fail(fmt::format("unknown command `{}`", args[0]));

  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") return CommandLine{.action = CommandLine::Action::Help};
    if (arg == "--no-open") {
      line.open_browser = false;
      continue;
    }
    if (arg == "--allow-remote") {
      line.allow_remote = true;
      continue;
    }
    // "--name VALUE" and "--name=VALUE" alike.
    std::string_view name = arg;
    std::optional<std::string> value;
    // Only an argument that starts with "--" is split at "=", so "x=1" is reported whole as an
    // unknown option.
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = std::string(arg.substr(eq + 1));
    }
    if (name != "--host" && name != "--port" && name != "--token")
      return fail(fmt::format("unknown option `{}`", arg));
    if (!value) {
      if (i + 1 >= args.size()) return fail(fmt::format("option `{}` needs a value", name));
      value = args[++i];
    }
    if (name == "--host") {
      // "--host=" with nothing after "=" is refused here. An empty --token passes and is refused
      // later by choose_token as too short.
      if (value->empty()) return fail("option `--host` needs a value");
      line.host = *value;
    } else if (name == "--port") {
      auto port = parse_port(*value);
      if (!port) return fail(fmt::format("invalid port `{}` (expected 0 to 65535)", *value));
      line.port = *port;
    } else {
      line.token = *value;
    }
  }
  return line;
}

Result<std::string> choose_token(const std::optional<std::string>& given, const char* env_token) {
  std::string token;
  // A given token wins even when it is empty, while an empty KORVEL_TOKEN counts as unset. The
  // random default skips the length check: its 32 bytes give 64 characters.
  if (given) token = *given;
  else if (env_token && *env_token) token = env_token;
  else return random_hex(32);
  if (token.size() < kMinTokenLength)
    return fail(fmt::format("the token must be at least {} characters long (it has {})", kMinTokenLength,
                            token.size()));
  return token;
}

}  // namespace korvel::serve
