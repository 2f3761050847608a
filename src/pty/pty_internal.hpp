#pragma once
// Internals shared by the session manager and the usage sampler.
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "pty/pty_manager.hpp"

namespace korvel {

namespace pty_detail {

// What one session's record, output reader and exit watcher share.
struct Link {
  explicit Link(const PtyTuning& t) : gate(std::make_shared<FlowGate>(t.flow_high, t.flow_low)) {
    wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  }
  void poke() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake.get(), &one, sizeof one);
  }
  // The terminal is being closed (kill, replacement, removal, shutdown): the reader stops at once.
  void stop() {
    stopping = true;
    gate->close();
    poke();
  }

  std::shared_ptr<FlowGate> gate;
  UniqueFd wake;  // wakes the reader's poll when a flag below changes
  std::atomic<bool> stopping{false};
  std::atomic<bool> child_exited{false};
  // Set when another session took the id over: its later events would be read as the new session's.
  std::atomic<bool> silenced{false};

  std::mutex done_mutex;  // guards reader_done
  std::condition_variable done_cv;
  bool reader_done = false;
};

// The controlling side. The registry holds the last reference; dropping it stops the reader, whose
// descriptor is then the last one, so the terminal hangs up and the processes on it get SIGHUP.
struct Master {
  Master(UniqueFd f, std::shared_ptr<Link> l) : fd(std::move(f)), link(std::move(l)) {}
  ~Master() { link->stop(); }
  std::mutex mutex;  // guards resizes of fd
  UniqueFd fd;
  std::shared_ptr<Link> link;
};

// The input side. Writes go out at once when the terminal takes them; what it cannot take yet waits here,
// in order, for a drain thread that answers each write when its last byte is in.
struct Writer {
  struct Pending {
    std::vector<std::uint8_t> bytes;
    std::size_t offset = 0;
    std::function<void(Result<void>)> done;
  };
  Writer(UniqueFd f, std::shared_ptr<Link> l) : fd(std::move(f)), link(std::move(l)) {}
  std::mutex mutex;  // guards writes on fd, pending, draining; never held while answering
  UniqueFd fd;       // non-blocking
  std::shared_ptr<Link> link;
  std::deque<Pending> pending;
  bool draining = false;
};

struct Child {
  explicit Child(pty::ChildProcess p) : process(std::move(p)) {}
  std::mutex mutex;  // held by the exit watcher for the whole wait
  pty::ChildProcess process;
};

struct KillerHandle {
  explicit KillerHandle(pty::Killer k) : killer(std::move(k)) {}
  std::mutex mutex;  // guards killer
  pty::Killer killer;
};

}  // namespace pty_detail


struct PtyManager::Shared {
  Shared(std::shared_ptr<EventBus> e, PtyTuning t) : events(std::move(e)), tuning(t) {}

  std::shared_ptr<EventBus> events;
  const PtyTuning tuning;

  mutable std::mutex sessions_mutex;  // guards sessions; held only for map operations
  std::unordered_map<std::string, PtySession> sessions;

  std::mutex usage_mutex;  // guards usage
  std::unordered_map<std::string, UsageSample> usage;

  mutable std::mutex threads_mutex;  // guards live_threads
  mutable std::condition_variable threads_cv;
  int live_threads = 0;

  void thread_started() {
    std::lock_guard lock(threads_mutex);
    ++live_threads;
  }
  void thread_ended() {
    {
      std::lock_guard lock(threads_mutex);
      --live_threads;
    }
    threads_cv.notify_all();
  }

  std::optional<PtySession> find(const std::string& id) const {
    std::lock_guard lock(sessions_mutex);
    auto it = sessions.find(id);
    if (it == sessions.end()) return std::nullopt;
    return it->second;
  }
};

}  // namespace korvel
