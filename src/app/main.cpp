// The korvel program: the desktop window (no arguments, or a korvel: URL handed over by the system) and
// serve mode (`korvel serve`), two transports over the same core.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cctype>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "base/io.hpp"
#include "base/logging.hpp"
#include "base/process.hpp"
#include "base/unique_fd.hpp"
#include "base/version.hpp"
#include "core/core.hpp"
#include "desktop/desktop.hpp"
#include "serve/cli.hpp"
#include "serve/server.hpp"

extern char** environ;

namespace {

using korvel::c_string_array;
using korvel::SpawnActions;
using korvel::SpawnAttr;
using korvel::serve::CommandLine;

// A peer that goes away mid-write must be an EPIPE, not the end of the program. Ignored dispositions survive
// exec, so every child we start gets the defaults back (terminal sessions in pty/spawn.cpp, the browser
// opener below).
void ignore_sigpipe() { std::signal(SIGPIPE, SIG_IGN); }

bool has_display() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

// Everything but URL-unreserved characters as %XX: the result is safe inside an HTML attribute and a script.
std::string percent_encoded(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') out += static_cast<char>(c);
    else out += fmt::format("%{:02X}", c);
  }
  return out;
}

// The address with the token goes to the browser through a private file, never on a command line, which
// every user of the machine can read: xdg-open gets the file, whose page goes on to the address with the
// token in the fragment. Removed again once the browser has had time to read it, or when the server ends.
class OpenerPage {
 public:
  OpenerPage() = default;
  OpenerPage(const OpenerPage&) = delete;
  OpenerPage& operator=(const OpenerPage&) = delete;
  ~OpenerPage() { remove(); }

  // The file's path, or nothing when it could not be written.
  std::optional<std::string> write(const std::string& address) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = runtime && *runtime == '/' ? runtime : tmp && *tmp ? tmp : "/tmp";
    std::string path = folder + "/korvel-open-XXXXXX.html";
    korvel::UniqueFd fd(::mkstemps(path.data(), 5));  // 0600, a fresh name
    if (!fd) return std::nullopt;
    path_ = path;
    const std::string page = fmt::format(
        "<!doctype html><meta charset=\"utf-8\"><meta name=\"referrer\" content=\"no-referrer\">"
        "<meta http-equiv=\"refresh\" content=\"0;url={0}\"><title>Korvel</title>"
        "<script>location.replace({1})</script><a href=\"{0}\">Open Korvel</a>\n",
        address, korvel::json(address).dump());
    if (!korvel::write_all(fd.get(), page)) return std::nullopt;
    return path_;
  }
  void remove() {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
  }

 private:
  std::string path_;
};

// Best effort: without a graphical session, or without xdg-open, the user opens the printed address.
void open_in_browser(const std::string& url) {
  if (!has_display()) return;
  SpawnActions actions;
  // Standard output is for the one machine-read line; a browser's chatter goes nowhere.
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  SpawnAttr attr;
  std::vector<std::string> args{"xdg-open", url};
  auto argv = c_string_array(args);
  pid_t pid = 0;
  const int err = posix_spawnp(&pid, argv[0], actions.get(), attr.get(), argv.data(), environ);
  if (err != 0) {
    spdlog::info("could not start xdg-open: {}", std::strerror(err));
    return;
  }
  // Reap it without making anyone wait; detached because it may outlive the server's interest in it (a
  // browser started by xdg-open can keep it running), and the process may end first.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

int serve(const CommandLine& line) {
  auto token = korvel::serve::choose_token(line.token, std::getenv("KORVEL_TOKEN"));
  // Whoever can read it drives every terminal: it must not reach what runs in them.
  ::unsetenv("KORVEL_TOKEN");
  if (!token) {
    fmt::print(stderr, "korvel: {}\n", token.error());
    return 2;
  }

  korvel::Core core;
  korvel::serve::ServeServer server(core, {.host = line.host, .port = line.port, .token = *token});
  if (auto listening = server.listen(); !listening) {
    fmt::print(stderr, "korvel: {}\n", listening.error());
    return 1;
  }
  if (!server.is_loopback()) {
    if (!line.allow_remote) {
      fmt::print(stderr,
                 "korvel: {} is not a loopback address: other machines could reach this server, which speaks "
                 "plain HTTP; add --allow-remote to listen there anyway\n",
                 line.host);
      return 2;
    }
    fmt::print(stderr,
               "korvel: warning: listening on {}, which is not a loopback address: other machines can reach "
               "this server (the token is still required)\n",
               line.host);
  }

  boost::asio::signal_set signals(server.io_context(), SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code& ec, int signal) {
    if (ec) return;
    spdlog::info("signal {}: stopping", signal);
    server.stop();
  });

  const std::string url = server.url();
  std::fputs(fmt::format("Korvel serving at {}\n", url).c_str(), stdout);
  std::fflush(stdout);
  OpenerPage opener;
  boost::asio::steady_timer forget_opener(server.io_context());
  if (line.open_browser && has_display()) {
    if (auto page = opener.write(server.origin() + "/#token=" + percent_encoded(*token))) {
      open_in_browser(*page);
      forget_opener.expires_after(std::chrono::minutes(1));
      forget_opener.async_wait([&](const boost::system::error_code& ec) {
        if (!ec) opener.remove();
      });
    }
  }

  server.run();
  core.shutdown();
  spdlog::info("stopped");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ignore_sigpipe();
  korvel::init_logging();

  const std::vector<std::string> args(argv + 1, argv + argc);
  if (korvel::desktop::wants_desktop(args)) return korvel::desktop::run(argc, argv);

  auto line = korvel::serve::parse_command_line(args);
  if (!line) {
    fmt::print(stderr, "korvel: {}\n{}", line.error(), korvel::serve::usage_text());
    return 2;
  }
  switch (line->action) {
    case CommandLine::Action::Version:
      fmt::print("Korvel {}\n", korvel::version());
      return 0;
    case CommandLine::Action::Help:
      fmt::print("{}", korvel::serve::usage_text());
      return 0;
    case CommandLine::Action::Serve:
      break;
  }
  return serve(*line);
}
