// pty_usage: what one session's process tree costs, read from /proc.
#include <dirent.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "base/os_error.hpp"
#include "pty/pty_internal.hpp"

namespace korvel {

namespace {

struct ProcStat {
  std::uint32_t ppid = 0;
  std::uint64_t ticks = 0;  // utime + stime
  std::uint64_t rss_pages = 0;
};

// Fields after the command name, which may itself hold spaces and parentheses.
std::optional<ProcStat> read_stat(std::uint32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 1));
  std::string state;
  std::uint64_t f[22] = {};
  // state ppid pgrp session tty_nr tpgid flags minflt cminflt majflt cmajflt utime stime cutime cstime
  // priority nice num_threads itrealvalue starttime vsize rss
  rest >> state;
  for (auto& v : f) rest >> v;
  if (!rest) return std::nullopt;
  ProcStat s;
  s.ppid = static_cast<std::uint32_t>(f[0]);
  s.ticks = f[10] + f[11];
  s.rss_pages = f[20];
  return s;
}

std::optional<std::uint32_t> read_ppid(std::uint32_t pid) {
  auto s = read_stat(pid);
  if (!s) return std::nullopt;
  return s->ppid;
}

bool read_io(std::uint32_t pid, std::uint64_t& rchar, std::uint64_t& wchar) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  if (!in) return false;
  std::string key;
  std::uint64_t value;
  bool got_r = false, got_w = false;
  while (in >> key >> value) {
    if (key == "rchar:") rchar = value, got_r = true;
    else if (key == "wchar:") wchar = value, got_w = true;
  }
  return got_r && got_w;
}

unsigned logical_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 1;
}

}  // namespace

nlohmann::ordered_json to_json(const ProcessUsage& u) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["id"] = u.id;
  j["pid"] = u.pid ? nlohmann::ordered_json(*u.pid) : nlohmann::ordered_json(nullptr);
  j["processCount"] = u.process_count;
  j["cpuPercent"] = u.cpu_percent;
  j["memoryBytes"] = u.memory_bytes;
  j["readBytesPerSec"] = u.read_bytes_per_sec;
  j["writeBytesPerSec"] = u.write_bytes_per_sec;
  j["diskBytesPerSec"] = u.disk_bytes_per_sec;
  return j;
}

Result<ProcessUsage> PtyManager::pty_usage(const std::string& id) {
  auto session = shared_->find(id);  // copies out under the sessions lock only
  if (!session) return fail("no pty with id " + id);
  ProcessUsage usage;
  usage.id = id;
  if (!session->pid) return usage;
  const std::uint32_t root = *session->pid;
  usage.pid = root;

  // Snapshot: parent links of every process.
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> children;
  {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc"), ::closedir);
    if (!dir) return fail("process snapshot failed: " + os_error_text(errno));
    while (dirent* e = ::readdir(dir.get())) {
      char* end = nullptr;
      const unsigned long pid = std::strtoul(e->d_name, &end, 10);
      if (end == e->d_name || *end != '\0') continue;
      if (auto ppid = read_ppid(static_cast<std::uint32_t>(pid)))
        children[*ppid].push_back(static_cast<std::uint32_t>(pid));
    }
  }

  std::vector<std::uint32_t> tree;
  std::unordered_set<std::uint32_t> visited;
  std::vector<std::uint32_t> stack{root};
  while (!stack.empty()) {
    const auto pid = stack.back();
    stack.pop_back();
    if (!visited.insert(pid).second) continue;
    tree.push_back(pid);
    if (auto it = children.find(pid); it != children.end())
      stack.insert(stack.end(), it->second.begin(), it->second.end());
  }
  usage.process_count = tree.size();

  static const long ticks_per_sec = ::sysconf(_SC_CLK_TCK) > 0 ? ::sysconf(_SC_CLK_TCK) : 100;
  static const long page_size = ::sysconf(_SC_PAGESIZE) > 0 ? ::sysconf(_SC_PAGESIZE) : 4096;
  std::uint64_t cpu = 0, read_total = 0, write_total = 0;
  for (auto pid : tree) {
    if (auto st = read_stat(pid)) {
      cpu += st->ticks * 10'000'000ull / static_cast<std::uint64_t>(ticks_per_sec);
      usage.memory_bytes += st->rss_pages * static_cast<std::uint64_t>(page_size);
    }
    std::uint64_t r = 0, w = 0;
    if (read_io(pid, r, w)) {
      read_total += r;
      write_total += w;
    }
  }

  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(shared_->usage_mutex);
  auto [it, inserted] = shared_->usage.try_emplace(id, UsageSample{cpu, read_total, write_total, now});
  if (inserted) return usage;
  UsageSample& prev = it->second;
  auto delta = [](std::uint64_t now_v, std::uint64_t before) { return now_v > before ? now_v - before : 0; };
  const std::uint64_t cpu_delta = delta(cpu, prev.cpu_time);
  const std::uint64_t read_delta = delta(read_total, prev.read_bytes);
  const std::uint64_t write_delta = delta(write_total, prev.write_bytes);
  const double elapsed =
      now > prev.taken_at ? std::chrono::duration<double>(now - prev.taken_at).count() : 0.0;
  prev = UsageSample{cpu, read_total, write_total, now};
  if (elapsed > 0) {
    usage.cpu_percent = static_cast<float>(static_cast<double>(cpu_delta) / 10'000'000.0 / elapsed /
                                           logical_processors() * 100.0);
    usage.read_bytes_per_sec = static_cast<float>(static_cast<double>(read_delta) / elapsed);
    usage.write_bytes_per_sec = static_cast<float>(static_cast<double>(write_delta) / elapsed);
  }
  usage.disk_bytes_per_sec = usage.read_bytes_per_sec + usage.write_bytes_per_sec;
  return usage;
}

}  // namespace korvel
