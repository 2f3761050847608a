#pragma once
// The registry of terminal sessions: one child process on a pseudo terminal each, its output streamed as
// "pty://data/<id>" events and its end as "pty://exit/<id>".
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "base/unique_fd.hpp"
#include "bridge/events.hpp"
#include "pty/spawn.hpp"

namespace korvel {

struct SpawnOptions {
  std::string id;
  std::optional<std::string> shell;
  std::optional<std::vector<std::string>> args;
  std::optional<std::string> cwd;  // absent and null alike
  std::optional<std::uint16_t> cols;
  std::optional<std::uint16_t> rows;
  std::optional<std::map<std::string, std::string>> env;
};

// Reads the record with the JSON reader's messages ("missing field `id`", "invalid type: ...").
Result<SpawnOptions> parse_spawn_options(const nlohmann::ordered_json& value);

// Per-session history of the usage sampler.
struct UsageSample {
  std::uint64_t cpu_time = 0;  // 100-ns units
  std::uint64_t read_bytes = 0;
  std::uint64_t write_bytes = 0;
  std::chrono::steady_clock::time_point taken_at;
};

struct ProcessUsage {
  std::string id;
  std::optional<std::uint32_t> pid;
  std::uint64_t process_count = 0;
  float cpu_percent = 0;
  std::uint64_t memory_bytes = 0;
  float read_bytes_per_sec = 0;
  float write_bytes_per_sec = 0;
  float disk_bytes_per_sec = 0;
};
nlohmann::ordered_json to_json(const ProcessUsage& usage);

namespace pty_detail {
struct Link;
struct Master;
struct Writer;
struct Child;
struct KillerHandle;
}  // namespace pty_detail

struct PtySession {
  std::optional<std::uint32_t> pid;
  std::shared_ptr<pty_detail::Master> master;
  std::shared_ptr<pty_detail::Writer> writer;
  std::shared_ptr<pty_detail::Child> child;
  std::shared_ptr<pty_detail::KillerHandle> killer;
  std::shared_ptr<pty_detail::Link> link;  // ties the record to its own reader and watcher
};

struct PtyTuning {
  // Output bytes a session may have waiting in slow consumers before its reader pauses, and the level at
  // which it resumes.
  std::size_t flow_high = 1 << 20;
  std::size_t flow_low = 256 << 10;
  // After the child has ended, how long to keep reading for its last output when something else still holds
  // the terminal open (a background job), and how long a quiet terminal counts as drained.
  std::chrono::milliseconds drain_limit{2000};
  std::chrono::milliseconds drain_quiet{50};
  // Live sessions at once. A page gone wrong (or a script) spawning in a loop would otherwise take every
  // process and descriptor of the user.
  std::size_t max_sessions = 64;
};

class PtyManager {
 public:
  explicit PtyManager(std::shared_ptr<EventBus> events, PtyTuning tuning = {});
  ~PtyManager();
  PtyManager(const PtyManager&) = delete;
  PtyManager& operator=(const PtyManager&) = delete;

  Result<std::string> pty_spawn(const SpawnOptions& options);
  // Answers through `done` once every byte is written; a child that reads nothing delays only its own
  // writes. `done` may run before this returns.
  void pty_write(const std::string& id, const std::string& data_base64, std::function<void(Result<void>)> done);
  void pty_write_bytes(const std::string& id, std::vector<std::uint8_t> bytes,
                       std::function<void(Result<void>)> done);
  // Blocking form.
  Result<void> pty_write(const std::string& id, const std::string& data_base64);
  Result<void> pty_resize(const std::string& id, std::uint16_t cols, std::uint16_t rows);
  void pty_kill(const std::string& id);
  std::vector<std::string> pty_list() const;
  Result<ProcessUsage> pty_usage(const std::string& id);

  // Ends every session (the program is closing) and waits, bounded, for their threads.
  void shutdown(std::chrono::milliseconds wait = std::chrono::seconds(3));

  // Reader and watcher threads still running; for leak checks and clean shutdown.
  int live_threads() const;
  bool wait_for_threads(int at_most, std::chrono::milliseconds timeout) const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace korvel
