#include "local_stt/whisper.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fmt/core.h>
#include <thread>

#include "base/os_error.hpp"
#include "base/unique_fd.hpp"

extern char** environ;

namespace korvel::stt {
namespace {

constexpr std::array kEngineCandidates = {
    "stt/whisper-cli", "stt/whisper", "stt/main", "bin/whisper-cli", "bin/whisper",
    "whisper.cpp/build/bin/Release/whisper-cli", "whisper.cpp/build/bin/Release/main",
};
constexpr std::array kEngineNames = {"whisper-cli", "whisper", "main"};
constexpr std::array kModelFolders = {"stt/models", "models", "public/models", "whisper.cpp/models"};
constexpr std::array kModelNames = {"ggml-tiny.en-q5_1.bin", "ggml-tiny-q5_1.bin", "ggml-tiny.en.bin",
                                    "ggml-tiny.bin",         "ggml-base.en.bin",   "ggml-base.bin"};
constexpr std::string_view kInvalidUtf8 = "stream did not contain valid UTF-8";

// Unset, empty or not valid UTF-8 counts as absent.
std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  std::string s(v);
  if (utf8_lossy(s) != s) return std::nullopt;
  return s;
}

// A regular file, following symbolic links.
bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Length of the valid UTF-8 sequence at s[i], or 0.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < len; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  return len;
}

std::string_view trim(std::string_view s) {
  constexpr std::string_view ws = " \t\r\n\v\f";
  const auto first = s.find_first_not_of(ws);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(ws) - first + 1);
}

std::string random_uuid() {
  std::array<unsigned char, 16> b{};
  std::size_t got = 0;
  while (got < b.size()) {
    const ssize_t n = ::getrandom(b.data() + got, b.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("getrandom failed");
    got += static_cast<std::size_t>(n);
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  std::string out;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += fmt::format("{:02x}", b[i]);
  }
  return out;
}

fs::path temp_folder() {
  if (auto t = env_text("TMPDIR")) return *t;
  return "/tmp";
}

// Removes the run's files whatever way the run ends.
class TempFiles {
 public:
  explicit TempFiles(fs::path base) : wav_(base.string() + ".wav"), txt_(base.string() + ".txt") {}
  TempFiles(const TempFiles&) = delete;
  TempFiles& operator=(const TempFiles&) = delete;
  ~TempFiles() {
    ::unlink(wav_.c_str());
    ::unlink(txt_.c_str());
  }
  const fs::path& wav() const { return wav_; }
  const fs::path& txt() const { return txt_; }

 private:
  fs::path wav_, txt_;
};

Result<void> write_new_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return fail(os_error_text(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error_text(errno));
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd.release()) != 0) return fail(os_error_text(errno));
  return {};
}

// Reaps the child on every path out, killing it first if it is still running.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }
  // A death by signal N is reported as 128 + N, as shells do.
  std::uint32_t wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
    return 1;
  }

 private:
  pid_t pid_;
};

struct Captured {
  std::string out, err;
  std::uint32_t code = 0;
};

// Runs the program directly (no shell), standard input at end of file, both outputs drained together so
// that an engine filling one pipe while we wait on the other cannot stall.
Result<Captured> run_captured(const std::vector<std::string>& args) {
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  UniqueFd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  UniqueFd err_read(err_pipe[0]), err_write(err_pipe[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err_write.get(), 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argv_strings = args;
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail(os_error_text(rc));
  Child child(pid);
  out_write.reset();
  err_write.reset();

  Captured captured;
  pollfd fds[2] = {{out_read.get(), POLLIN, 0}, {err_read.get(), POLLIN, 0}};
  std::string* sinks[2] = {&captured.out, &captured.err};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  captured.code = child.wait();
  return captured;
}

}  // namespace

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (const std::size_t len = utf8_sequence(s, i)) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

Result<fs::path> stt_root() {
  // XDG: a relative XDG_DATA_HOME is invalid and ignored.
  if (auto data = env_text("XDG_DATA_HOME"); data && fs::path(*data).is_absolute())
    return fs::path(*data) / "ai.korvel.app" / "stt";
  if (auto home = env_text("HOME"); home && fs::path(*home).is_absolute())
    return fs::path(*home) / ".local" / "share" / "ai.korvel.app" / "stt";
  return fail("neither XDG_DATA_HOME nor HOME names an absolute folder");
}

std::vector<fs::path> search_roots() {
  std::vector<fs::path> roots;
  if (auto root = stt_root()) roots.push_back(*root);
  std::error_code ec;
  // Korvel has no separate resource folder on Linux; its executable's folder serves both purposes.
  if (auto exe = fs::read_symlink("/proc/self/exe", ec); !ec) roots.push_back(exe.parent_path());
  auto home = env_text("USERPROFILE");
  if (!home) home = env_text("HOME");
  if (home) roots.push_back(fs::path(*home) / "Desktop" / "KV whisper" / "kv-whisper");
  return roots;
}

std::optional<fs::path> find_engine() {
  if (auto bin = env_text("KORVEL_WHISPER_BIN"); bin && is_file(*bin)) return fs::path(*bin);
  for (const auto& root : search_roots())
    for (const char* candidate : kEngineCandidates)
      if (is_file(root / candidate)) return root / candidate;
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  std::vector<std::string_view> dirs;
  for (std::size_t start = 0;;) {
    const auto colon = path.find(':', start);
    dirs.push_back(std::string_view(path).substr(start, colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (path.empty()) return std::nullopt;
  for (const char* name : kEngineNames) {
    for (auto dir : dirs) {
      // An empty entry means the working folder, as the shell reads it.
      const fs::path candidate = (dir.empty() ? fs::path(".") : fs::path(dir)) / name;
      if (is_file(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

std::optional<fs::path> find_model() {
  if (auto model = env_text("KORVEL_WHISPER_MODEL"); model && is_file(*model)) return fs::path(*model);
  for (const auto& root : search_roots())
    for (const char* folder : kModelFolders)
      for (const char* name : kModelNames)
        if (is_file(root / folder / name)) return root / folder / name;
  return std::nullopt;
}

unsigned engine_threads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set) - 1);
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 4 : std::max(1u, n - 1);
}

std::string exit_status_text(std::uint32_t code) {
  if (code & 0x80000000u) return fmt::format("exit code: 0x{:x}", code);
  return fmt::format("exit code: {}", code);
}

std::string clean_transcript(std::string_view text) {
  std::string out;
  for (std::size_t start = 0; start <= text.size();) {
    auto lf = text.find('\n', start);
    if (lf == std::string_view::npos) lf = text.size();
    const auto piece = trim(text.substr(start, lf - start));
    if (!piece.empty()) {
      if (!out.empty()) out += ' ';
      out.append(piece);
    }
    start = lf + 1;
  }
  return out;
}

Result<std::string> transcribe_wav(const fs::path& engine, const fs::path& model, std::span<const std::uint8_t> wav) {
  const fs::path base = temp_folder() / ("korvel-stt-" + random_uuid());
  TempFiles files(base);
  if (auto written = write_new_file(files.wav(), wav); !written)
    return fail(std::string(kWriteTempAudioFailed) + written.error());

  auto run = run_captured({engine.string(), "-m", model.string(), "-f", files.wav().string(), "-otxt", "-of",
                           base.string(), "-nt", "-t", std::to_string(engine_threads())});
  if (!run) return fail(std::string(kRunFailed) + run.error());

  std::string text;
  std::error_code ec;
  if (fs::exists(fs::symlink_status(files.txt(), ec))) {
    UniqueFd fd(::open(files.txt().c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return fail(std::string(kReadOutputFailed) + os_error_text(errno));
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(std::string(kReadOutputFailed) + os_error_text(errno));
      if (n == 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    if (utf8_lossy(text) != text) return fail(std::string(kReadOutputFailed) + std::string(kInvalidUtf8));
  } else {
    text = utf8_lossy(run->out);
  }

  if (run->code != 0) {
    std::string message = std::string(kExitedWith) + exit_status_text(run->code) + ". " +
                          std::string(trim(utf8_lossy(run->err)));
    if (!trim(utf8_lossy(run->out)).empty()) message += kSeeStdout;
    return fail(std::move(message));
  }
  std::string cleaned = clean_transcript(text);
  if (cleaned.empty()) return fail(std::string(kNothingTranscribed));
  return cleaned;
}

}  // namespace korvel::stt
