#include "pty/pty_manager.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <future>
#include <thread>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "base/base64.hpp"
#include "base/os_error.hpp"
#include "base/path_text.hpp"
#include "bridge/args.hpp"
#include "bridge/events.hpp"
#include "pty/pty_internal.hpp"

namespace korvel {

using nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;
using namespace pty_detail;

namespace {

// While a terminal streams, what piled up during the last event is taken in one: fewer, larger events cost
// every consumer less per byte. An idle terminal's reads stay small, as a read takes what is there.
constexpr std::size_t kReadSize = 64 * 1024;

std::string no_pty_text(const std::string& id) { return "no pty with id " + id; }

// The base64 text as a JSON string: the alphabet never needs escaping.
std::string data_payload(const std::uint8_t* bytes, std::size_t n) {
  std::string out;
  out.reserve((n + 2) / 3 * 4 + 2);
  out.push_back('"');
  base64::encode_append({bytes, n}, out);
  out.push_back('"');
  return out;
}

// Reads the terminal until it ends, the session is closed, or, once the child has ended, the output is
// drained. Runs with no registry lock, ever.
void run_reader(std::shared_ptr<PtyManager::Shared> shared, std::string id, std::shared_ptr<Link> link,
                UniqueFd fd) {
  const std::string event_name = "pty://data/" + id;
  std::vector<std::uint8_t> buffer(kReadSize);
  std::optional<Clock::time_point> drain_deadline;
  const auto& tuning = shared->tuning;

  for (;;) {
    if (link->stopping) break;
    if (link->child_exited && !drain_deadline) drain_deadline = Clock::now() + tuning.drain_limit;
    if (drain_deadline && Clock::now() >= *drain_deadline) break;

    pollfd fds[2] = {{fd.get(), POLLIN, 0}, {link->wake.get(), POLLIN, 0}};
    const int timeout = drain_deadline ? static_cast<int>(tuning.drain_quiet.count()) : -1;
    const int ready = ::poll(fds, 2, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents & POLLIN) {
      std::uint64_t count;
      [[maybe_unused]] auto n = ::read(link->wake.get(), &count, sizeof count);
      continue;  // re-check the flags
    }
    if (ready == 0) break;  // the child has ended and nothing more came: drained
    if (fds[0].revents == 0) continue;

    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // EIO is how a Linux pty master reports that every slave descriptor is closed, after the last bytes.
    if (n <= 0) break;

    if (link->silenced) break;
    auto count = static_cast<std::size_t>(n);
    // A pty hands out at most 4 KiB per read; while output streams, the next 4 KiB is usually already there.
    // Taking it at once halves the events a flood costs every consumer, and an idle terminal loses nothing:
    // the extra read answers EAGAIN at once. An end of the terminal shows again on the next read.
    while (count < buffer.size()) {
      const ssize_t more = ::read(fd.get(), buffer.data() + count, buffer.size() - count);
      if (more <= 0) break;
      count += static_cast<std::size_t>(more);
    }
    if (!shared->events->emit_raw(event_name, data_payload(buffer.data(), count), link->gate, count)) break;

    // Pause while slow consumers hold too much of this session's output; the time spent waiting does not
    // count against the drain limit.
    const auto paused_at = Clock::now();
    if (!link->gate->wait_for_room()) break;
    if (drain_deadline) *drain_deadline += Clock::now() - paused_at;
  }

  fd.reset();
  {
    std::lock_guard lock(link->done_mutex);
    link->reader_done = true;
  }
  link->done_cv.notify_all();
  shared->thread_ended();
}

void run_exit_watcher(std::shared_ptr<PtyManager::Shared> shared, std::string id, std::shared_ptr<Link> link,
                      std::shared_ptr<Child> child) {
  std::optional<pty::ExitStatus> status;
  {
    std::lock_guard lock(child->mutex);
    status = child->process.wait();
  }
  link->child_exited = true;
  link->poke();
  child.reset();

  // The exit event must not overtake the child's last output.
  {
    std::unique_lock lock(link->done_mutex);
    link->done_cv.wait(lock, [&] { return link->reader_done; });
  }

  if (!link->silenced) {
    json payload = json::object();
    payload["id"] = id;
    payload["code"] = status ? json(status->code) : json(nullptr);
    payload["success"] = status && status->success;
    shared->events->emit("pty://exit/" + id, payload);
  }

  // Remove only this session's own record: the id may already name a newer session.
  std::optional<PtySession> removed;
  {
    std::lock_guard lock(shared->sessions_mutex);
    auto it = shared->sessions.find(id);
    if (it != shared->sessions.end() && it->second.link == link) {
      removed = std::move(it->second);
      shared->sessions.erase(it);
    }
  }
  removed.reset();
  shared->thread_ended();
}

std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

bool is_dir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string default_shell() {
  if (auto shell = env_value("SHELL"); shell && !shell->empty()) return *shell;
  passwd pw{};
  passwd* result = nullptr;
  std::vector<char> buf(16384);
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_shell &&
      *result->pw_shell)
    return result->pw_shell;
  return "/bin/sh";
}

}  // namespace

Result<SpawnOptions> parse_spawn_options(const json& v) {
  if (!v.is_object()) return fail(json_text::invalid_type(v, "struct SpawnOptions"));
  using Text = std::optional<std::string>;
  using Size = std::optional<std::uint16_t>;
  auto fields = Args::fields(v).all<std::string, Text, std::optional<std::vector<std::string>>, Text, Size, Size,
                                    std::optional<std::map<std::string, std::string>>>(
      {"id", "shell", "args", "cwd", "cols", "rows", "env"});
  if (!fields) return fail(fields.error());
  auto& [id, shell, args, cwd, cols, rows, env] = *fields;
  SpawnOptions o;
  o.id = std::move(id);
  o.shell = std::move(shell);
  o.args = std::move(args);
  o.cwd = std::move(cwd);
  o.cols = cols;
  o.rows = rows;
  o.env = std::move(env);
  return o;
}

PtyManager::PtyManager(std::shared_ptr<EventBus> events, PtyTuning tuning)
    : shared_(std::make_shared<Shared>(std::move(events), tuning)) {}

PtyManager::~PtyManager() { shutdown(); }

Result<std::string> PtyManager::pty_spawn(const SpawnOptions& options) {
  // Its events could never be sent, so its output would fill the terminal and block the child for good.
  if (!is_valid_event_name("pty://data/" + options.id))
    return fail("invalid pty id " + options.id + ": only letters, digits, \"-\", \"/\", \":\" and \"_\" may be used");
  {
    std::lock_guard lock(shared_->sessions_mutex);
    const auto& sessions = shared_->sessions;
    if (sessions.size() >= shared_->tuning.max_sessions && !sessions.contains(options.id))
      return fail(fmt::format("too many terminal sessions: at most {} can run at once; close one first",
                              shared_->tuning.max_sessions));
  }
  winsize ws{};
  ws.ws_row = options.rows.value_or(32);
  ws.ws_col = options.cols.value_or(120);
  int master_raw = -1, slave_raw = -1;
  if (::openpty(&master_raw, &slave_raw, nullptr, nullptr, &ws) != 0)
    return fail("openpty failed: " + os_error_text(errno));
  UniqueFd master_fd(master_raw), slave_fd(slave_raw);
  ::fcntl(master_fd.get(), F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_fd.get(), F_SETFD, FD_CLOEXEC);

  pty::LaunchPlan plan;
  plan.program = options.shell ? *options.shell : default_shell();
  if (options.args) plan.args = *options.args;

  if (options.cwd && !options.cwd->empty()) {
    std::string plain = path_text::plain_form(*options.cwd);
    if (!is_dir(plain)) return fail("working directory does not exist: " + plain);
    plan.cwd = plain;
  } else {
    // Null or absent: HOME, else USERPROFILE. Empty: no folder of the caller's choice, and the terminal
    // layer falls back to HOME. A folder that does not exist falls back to HOME too, else ours is inherited.
    std::optional<std::string> wanted = options.cwd ? std::nullopt : env_value("HOME");
    if (!options.cwd && !wanted) wanted = env_value("USERPROFILE");
    const auto home = env_value("HOME");
    if (wanted && is_dir(*wanted)) plan.cwd = *wanted;
    else if (home && is_dir(*home)) plan.cwd = *home;
  }
  plan.env = pty::child_environment(options.env.value_or(std::map<std::string, std::string>{}));

  char slave_path[128];
  if (int err = ::ptsname_r(master_fd.get(), slave_path, sizeof slave_path); err != 0)
    return fail("openpty failed: " + os_error_text(err));
  // Our own descriptor of the child side stays open until the child holds its own, so the terminal never
  // reads as hung up in between.
  auto child = pty::spawn_on_terminal(plan, slave_path);
  if (!child) return fail("spawn failed: " + child.error());
  const pid_t pid = child->pid();

  UniqueFd killer_fd(::fcntl(child->pidfd(), F_DUPFD_CLOEXEC, 0));
  auto link = std::make_shared<Link>(shared_->tuning);
  auto child_handle = std::make_shared<Child>(std::move(*child));
  UniqueFd writer_fd(::fcntl(master_fd.get(), F_DUPFD_CLOEXEC, 0));
  UniqueFd reader_fd(::fcntl(master_fd.get(), F_DUPFD_CLOEXEC, 0));
  auto fail_after_spawn = [&](std::string text) -> Result<std::string> {
    // Nothing is registered and no thread runs: end and reap the child here.
    ::kill(pid, SIGKILL);
    child_handle->process.wait();
    return fail(std::move(text));
  };
  if (!killer_fd) return fail_after_spawn("spawn failed: " + os_error_text(errno));
  if (!writer_fd) return fail_after_spawn("take_writer failed: " + os_error_text(errno));
  if (!reader_fd) return fail_after_spawn("clone_reader failed: " + os_error_text(errno));

  PtySession session;
  session.pid = static_cast<std::uint32_t>(pid);
  session.master = std::make_shared<Master>(std::move(master_fd), link);
  // Non-blocking for the whole terminal (the flag lives on the shared open file); the reader polls anyway.
  ::fcntl(writer_fd.get(), F_SETFL, ::fcntl(writer_fd.get(), F_GETFL) | O_NONBLOCK);
  session.writer = std::make_shared<Writer>(std::move(writer_fd), link);
  session.child = child_handle;
  session.killer = std::make_shared<KillerHandle>(pty::Killer(std::move(killer_fd)));
  session.link = link;

  std::optional<PtySession> replaced;
  {
    std::lock_guard lock(shared_->sessions_mutex);
    auto it = shared_->sessions.find(options.id);
    if (it != shared_->sessions.end()) {
      it->second.link->silenced = true;
      replaced = std::move(it->second);
      it->second = std::move(session);
    } else {
      shared_->sessions.emplace(options.id, std::move(session));
    }
  }
  // The replaced session's terminal closes here, outside the lock.
  replaced.reset();

  shared_->thread_started();
  shared_->thread_started();
  std::thread(run_reader, shared_, options.id, link, std::move(reader_fd)).detach();
  // Detached: each thread ends by itself once its terminal or process ends; shutdown waits on the count.
  std::thread(run_exit_watcher, shared_, options.id, link, child_handle).detach();
  slave_fd.reset();
  return options.id;
}

void PtyManager::pty_write(const std::string& id, const std::string& data_base64,
                           std::function<void(Result<void>)> done) {
  auto bytes = base64::decode(data_base64);
  if (!bytes) return done(fail("invalid base64: " + bytes.error()));
  pty_write_bytes(id, std::move(*bytes), std::move(done));
}

Result<void> PtyManager::pty_write(const std::string& id, const std::string& data_base64) {
  std::promise<Result<void>> promise;
  auto future = promise.get_future();
  pty_write(id, data_base64, [&promise](Result<void> r) { promise.set_value(std::move(r)); });
  return future.get();
}

namespace {

// Writes as much of `p` as the terminal takes now. False on a real error (in `error`).
bool write_some(int fd, Writer::Pending& p, int& error) {
  while (p.offset < p.bytes.size()) {
    const ssize_t n = ::write(fd, p.bytes.data() + p.offset, p.bytes.size() - p.offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) return true;
      error = errno;
      return false;
    }
    p.offset += static_cast<std::size_t>(n);
  }
  return true;
}

void run_write_drain(std::shared_ptr<PtyManager::Shared> shared, std::shared_ptr<Writer> writer) {
  for (;;) {
    std::vector<std::pair<std::function<void(Result<void>)>, Result<void>>> answers;
    bool finished = false;
    {
      std::lock_guard lock(writer->mutex);
      if (writer->link->stopping) {
        // The terminal is closing: nothing more will be read.
        for (auto& p : writer->pending) answers.emplace_back(std::move(p.done), fail("write: " + os_error_text(EIO)));
        writer->pending.clear();
      }
      while (!writer->pending.empty()) {
        auto& front = writer->pending.front();
        int error = 0;
        if (!write_some(writer->fd.get(), front, error)) {
          answers.emplace_back(std::move(front.done), fail("write: " + os_error_text(error)));
        } else if (front.offset < front.bytes.size()) {
          break;  // the terminal is full again
        } else {
          answers.emplace_back(std::move(front.done), Result<void>{});
        }
        writer->pending.pop_front();
      }
      if (writer->pending.empty()) {
        writer->draining = false;
        finished = true;
      }
    }
    for (auto& [done, result] : answers) done(std::move(result));
    if (finished) break;
    // Room in the terminal, or a periodic look at whether the session was closed meanwhile.
    pollfd pfd{writer->fd.get(), POLLOUT, 0};
    ::poll(&pfd, 1, 50);
  }
  shared->thread_ended();
}

}  // namespace

void PtyManager::pty_write_bytes(const std::string& id, std::vector<std::uint8_t> bytes,
                                 std::function<void(Result<void>)> done) {
  std::shared_ptr<Writer> writer;
  if (auto s = shared_->find(id)) writer = s->writer;
  if (!writer) return done(fail(no_pty_text(id)));
  Writer::Pending p{std::move(bytes), 0, nullptr};
  Result<void> result;  // a pty master has nothing to flush, so a complete write is the whole answer
  {
    std::lock_guard lock(writer->mutex);
    bool queue = !writer->pending.empty();  // earlier bytes still waiting: keep the order
    if (!queue) {
      int error = 0;
      if (!write_some(writer->fd.get(), p, error)) result = fail("write: " + os_error_text(error));
      else queue = p.offset < p.bytes.size();
    }
    if (queue) {
      p.done = std::move(done);
      writer->pending.push_back(std::move(p));
      if (!writer->draining) {
        writer->draining = true;
        shared_->thread_started();
        // Detached: ends once the queue is empty or the session closes; counted in live_threads.
        std::thread(run_write_drain, shared_, writer).detach();
      }
      return;
    }
  }
  done(std::move(result));
}

Result<void> PtyManager::pty_resize(const std::string& id, std::uint16_t cols, std::uint16_t rows) {
  std::shared_ptr<Master> master;
  if (auto s = shared_->find(id)) master = s->master;
  if (!master) return fail(no_pty_text(id));
  winsize ws{};
  ws.ws_col = std::max<std::uint16_t>(cols, 1);
  ws.ws_row = std::max<std::uint16_t>(rows, 1);
  std::lock_guard lock(master->mutex);
  if (::ioctl(master->fd.get(), TIOCSWINSZ, &ws) != 0) return fail("resize: " + os_error_text(errno));
  return {};
}

void PtyManager::pty_kill(const std::string& id) {
  std::optional<PtySession> session;
  {
    std::lock_guard lock(shared_->sessions_mutex);
    auto it = shared_->sessions.find(id);
    if (it == shared_->sessions.end()) return;
    session = std::move(it->second);
    shared_->sessions.erase(it);
  }
  auto killer = session->killer;
  session.reset();  // closes the terminal
  {
    std::lock_guard lock(killer->mutex);
    killer->killer.kill();
  }
  {
    std::lock_guard lock(shared_->usage_mutex);
    shared_->usage.erase(id);
  }
}

std::vector<std::string> PtyManager::pty_list() const {
  std::lock_guard lock(shared_->sessions_mutex);
  std::vector<std::string> ids;
  ids.reserve(shared_->sessions.size());
  for (const auto& [id, _] : shared_->sessions) ids.push_back(id);
  return ids;
}

void PtyManager::shutdown(std::chrono::milliseconds wait) {
  for (const auto& id : pty_list()) pty_kill(id);
  if (!wait_for_threads(0, wait)) spdlog::warn("{} terminal threads still running at shutdown", live_threads());
}

int PtyManager::live_threads() const {
  std::lock_guard lock(shared_->threads_mutex);
  return shared_->live_threads;
}

bool PtyManager::wait_for_threads(int at_most, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(shared_->threads_mutex);
  return shared_->threads_cv.wait_for(lock, timeout, [&] { return shared_->live_threads <= at_most; });
}

}  // namespace korvel
