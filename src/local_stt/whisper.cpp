/*
 * Locates the speech engine and model on disk and runs the engine once over a WAV recording to get
 * its text. find_engine and find_model look first at an environment variable, then at fixed
 * relative paths under each folder from search_roots, and find_engine finally looks along PATH.
 * transcribe_wav makes a private temporary folder, writes the audio there, runs the engine through
 * run_captured and reads the text file the engine writes, using its standard output when no such
 * file appears. clean_transcript then joins the lines into one string.
 */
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

#include "base/io.hpp"
#include "base/os_error.hpp"
#include "base/process.hpp"
#include "base/unique_fd.hpp"
#include "base/user_dirs.hpp"
#include "base/utf8.hpp"

extern char** environ;

namespace korvel::stt {
namespace {

// Tried in this order under each root; the first regular file found wins.
constexpr std::array kEngineCandidates = {
    "stt/whisper-cli", "stt/whisper", "stt/main", "bin/whisper-cli", "bin/whisper",
    "whisper.cpp/build/bin/Release/whisper-cli", "whisper.cpp/build/bin/Release/main",
};
// Searched on PATH only after every root has been tried.
constexpr std::array kEngineNames = {"whisper-cli", "whisper", "main"};
constexpr std::array kModelFolders = {"stt/models", "models", "public/models", "whisper.cpp/models"};
// For each root, every folder is checked against every name, with folders in the outer loop.
constexpr std::array kModelNames = {"ggml-tiny.en-q5_1.bin", "ggml-tiny-q5_1.bin", "ggml-tiny.en.bin",
                                    "ggml-tiny.bin",         "ggml-base.en.bin",   "ggml-base.bin"};
constexpr std::string_view kInvalidUtf8 = "stream did not contain valid UTF-8";

// Unset, empty or not valid UTF-8 counts as absent.
std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  std::string s(v);
  if (!utf8::valid(s)) return std::nullopt;
  return s;
}

// A regular file, following symbolic links.
bool is_file(const fs::path& p) {
  // Errors such as a denied permission count as no file.
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

std::string_view trim(std::string_view s) {
  constexpr std::string_view ws = " \t\r\n\v\f";
  const auto first = s.find_first_not_of(ws);
  if (first == std::string_view::npos) return {};
  // "  ab \n" gives "ab"; a string of only whitespace gives an empty one.
  return s.substr(first, s.find_last_not_of(ws) - first + 1);
}

// Returns 36 characters laid out 8-4-4-4-12; throws if getrandom fails for any reason other than
// EINTR.
std::string random_uuid() {
  std::array<unsigned char, 16> b{};
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked for, so the loop continues until all 16 are
  // filled.
  while (got < b.size()) {
    const ssize_t n = ::getrandom(b.data() + got, b.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("getrandom failed");
    got += static_cast<std::size_t>(n);
  }
  // These two lines set the version-4 and variant bits that the UUID layout requires.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  std::string out;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += fmt::format("{:02x}", b[i]);
  }
  return out;
}

// The user's runtime folder when there is one: it is private, where the shared temporary folder is not.
fs::path temp_folder() {
  if (auto r = user_dirs::runtime()) return *r;
  if (auto t = env_text("TMPDIR")) return *t;
  return "/tmp";
}

// A private folder (0700, made fresh for the run) holding the run's files, removed whatever way the run
// ends. No other user can place a file or a link where the engine writes or where its answer is read.
class TempFiles {
 public:
  // Only computes the paths; nothing exists on disk until make succeeds.
  explicit TempFiles(fs::path folder)
      : folder_(std::move(folder)), wav_(folder_ / "speech.wav"), txt_(folder_ / "speech.txt") {}
  TempFiles(const TempFiles&) = delete;
  TempFiles& operator=(const TempFiles&) = delete;
  ~TempFiles() {
    // Skipped when make failed, so a folder of the same name that this run did not create is never
    // removed.
    if (!made_) return;
    ::unlink(wav_.c_str());
    ::unlink(txt_.c_str());
    ::rmdir(folder_.c_str());
  }
  Result<void> make() {
    // mkdir fails if the name already exists, so a folder or link placed there beforehand is never
    // used.
    if (::mkdir(folder_.c_str(), 0700) != 0) return fail(os_error_text(errno));
    made_ = true;
    return {};
  }
  // Passed to the engine without an extension; the engine's text output is read back from txt(),
  // the same name with ".txt" added.
  fs::path base() const { return folder_ / "speech"; }
  const fs::path& wav() const { return wav_; }
  const fs::path& txt() const { return txt_; }

 private:
  fs::path folder_, wav_, txt_;
  bool made_ = false;
};

Result<void> write_new_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  // Exclusive creation with mode 0600; the file is not synced because it only lives for one run.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return fail(os_error_text(errno));
  if (auto w = write_all(fd.get(), {reinterpret_cast<const char*>(bytes.data()), bytes.size()}); !w)
    return fail(os_error_text(w.error()));
  if (::close(fd.release()) != 0) return fail(os_error_text(errno));
  return {};
}

}  // namespace

Result<fs::path> stt_root() {
  auto data = user_dirs::xdg(user_dirs::Xdg::data);
  // Paths travel to the page as text: a folder whose name is not UTF-8 counts as absent.
  if (!data || !data->is_absolute() || !utf8::valid(data->native()))
    return fail("neither XDG_DATA_HOME nor HOME names an absolute folder");
  // Two fixed subfolders under the XDG data folder.
  return *data / "ai.korvel.app" / "stt";
}

// Roots in search order: stt_root, the executable's folder, then a fixed folder under home.
std::vector<fs::path> search_roots() {
  std::vector<fs::path> roots;
  if (auto root = stt_root()) roots.push_back(*root);
  std::error_code ec;
  // Korvel has no separate resource folder on Linux; its executable's folder serves both purposes.
  if (auto exe = fs::read_symlink("/proc/self/exe", ec); !ec) roots.push_back(exe.parent_path());
  if (auto home = user_dirs::home()) roots.push_back(*home / "Desktop" / "KV whisper" / "kv-whisper");
  return roots;
}

std::optional<fs::path> find_engine() {
  if (auto bin = env_text("KORVEL_WHISPER_BIN"); bin && is_file(*bin)) return fs::path(*bin);
  for (const auto& root : search_roots())
    for (const char* candidate : kEngineCandidates)
      if (is_file(root / candidate)) return root / candidate;
  // Splitting "/usr/bin::/bin" gives "/usr/bin", "", "/bin".
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  std::vector<std::string_view> dirs;
  for (std::size_t start = 0;;) {
    const auto colon = path.find(':', start);
    dirs.push_back(std::string_view(path).substr(start, colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  // An unset or empty PATH is not searched.
  if (path.empty()) return std::nullopt;
  // Name-major order: whisper-cli is looked for in every PATH folder before whisper is tried
  // anywhere.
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
  // One CPU is left free: an affinity of 8 CPUs gives 7, and 1 CPU gives max(1, 0) = 1.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set) - 1);
  const unsigned n = std::thread::hardware_concurrency();
  // When the count is unknown (0), 4 threads are used.
  return n == 0 ? 4 : std::max(1u, n - 1);
}

// "  Hello\n\n world \n" gives "Hello world": lines are trimmed, empty ones dropped, and the rest
// joined by single spaces.
std::string clean_transcript(std::string_view text) {
  std::string out;
  // The <= lets the text after the last line feed be handled; once start passes the end, the loop
  // stops.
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
  // A random folder name keeps runs that happen at the same time from colliding.
  TempFiles files(temp_folder() / ("korvel-stt-" + random_uuid()));
  if (auto made = files.make(); !made) return fail(std::string(kWriteTempAudioFailed) + made.error());
  const fs::path base = files.base();
  if (auto written = write_new_file(files.wav(), wav); !written)
    return fail(std::string(kWriteTempAudioFailed) + written.error());

  auto run = run_captured({engine.string(), "-m", model.string(), "-f", files.wav().string(), "-otxt", "-of",
                           base.string(), "-nt", "-t", std::to_string(engine_threads())});
  // Fails only when the engine could not be run at all; its exit code is checked after the output
  // is read.
  if (!run) return fail(std::string(kRunFailed) + run.error());

  std::string text;
  std::error_code ec;
  // symlink_status counts a link as present, so a planted link is refused by O_NOFOLLOW below
  // rather than quietly falling back to stdout.
  if (fs::exists(fs::symlink_status(files.txt(), ec))) {
    // Only a regular file of our own, never read through a link.
    UniqueFd fd(::open(files.txt().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) return fail(std::string(kReadOutputFailed) + os_error_text(errno));
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) return fail(std::string(kReadOutputFailed) + os_error_text(errno));
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
      return fail(std::string(kReadOutputFailed) + os_error_text(EPERM));
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(std::string(kReadOutputFailed) + os_error_text(errno));
      if (n == 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    // The file must be valid UTF-8, whereas the stdout fallback is converted with invalid bytes
    // replaced.
    if (!utf8::valid(text)) return fail(std::string(kReadOutputFailed) + std::string(kInvalidUtf8));
  } else {
    text = utf8::lossy(run->out);
  }

  // Checked after the output is read, so an error reading the output is reported ahead of a
  // non-zero exit.
  if (run->exit_code != 0) {
    std::string message = std::string(kExitedWith) + exit_status_text(static_cast<std::uint32_t>(run->exit_code)) + ". " +
                          std::string(trim(utf8::lossy(run->err)));
    // kSeeStdout is added only when the engine printed something to stdout.
    if (!trim(utf8::lossy(run->out)).empty()) message += kSeeStdout;
    return fail(std::move(message));
  }
  std::string cleaned = clean_transcript(text);
  // A run whose output is empty after cleaning counts as a failure.
  if (cleaned.empty()) return fail(std::string(kNothingTranscribed));
  return cleaned;
}

}  // namespace korvel::stt
