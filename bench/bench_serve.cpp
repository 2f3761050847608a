// Serve-mode benchmarks, each against a baseline measured in the same run:
//   throughput  bytes a child writes, as received by a WebSocket client, vs. a raw read of the same pty
//   keystroke   one byte through the bridge to its echo event, vs. the raw pty round trip
//   idle        core memory with 12 idle shells vs. none, and CPU used while they sit idle
//
//   bench_serve [--mib N] [--samples N]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/base64.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// --- the program under test -------------------------------------------------------------------------------

struct Server {
  pid_t pid = -1;
  std::string host, port, token;

  Server() {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    pid = ::fork();
    if (pid == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, 2);
      ::execl(KORVEL_BINARY, KORVEL_BINARY, "serve", "--no-open", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    // Korvel serving at http://HOST:PORT/?token=TOKEN
    const auto at = line.find("http://");
    const auto colon = line.find(':', at + 7);
    const auto slash = line.find('/', colon);
    const auto tok = line.find("token=");
    if (at == std::string::npos || tok == std::string::npos) throw std::runtime_error("bad line: " + line);
    host = line.substr(at + 7, colon - at - 7);
    port = line.substr(colon + 1, slash - colon - 1);
    token = line.substr(tok + 6);
  }
  ~Server() {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }

  // Resident memory in KiB and CPU time in seconds of the server process.
  long rss_kib() const {
    std::ifstream in(fmt::format("/proc/{}/status", pid));
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
  }
  double cpu_seconds() const {
    std::ifstream in(fmt::format("/proc/{}/stat", pid));
    std::string s((std::istreambuf_iterator<char>(in)), {});
    std::istringstream rest(s.substr(s.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15; ++i) {
      rest >> field;
      if (i == 14) utime = std::stoull(field);
      if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
};

class Client {
 public:
  explicit Client(const Server& server) : ws_(io_) {
    asio::ip::tcp::resolver resolver(io_);
    asio::connect(ws_.next_layer(), resolver.resolve(server.host, server.port));
    ws_.next_layer().set_option(asio::ip::tcp::no_delay(true));
    ws_.handshake(server.host + ":" + server.port, "/bridge?token=" + server.token);
    ws_.text(true);
  }

  void send(const json& message) { ws_.write(asio::buffer(message.dump())); }

  // The next message's text.
  std::string_view next() {
    buffer_.clear();
    ws_.read(buffer_);
    return {static_cast<const char*>(buffer_.data().data()), buffer_.size()};
  }

  json invoke(const std::string& cmd, json args) {
    const int id = ++last_id_;
    send({{"type", "invoke"}, {"id", id}, {"cmd", cmd}, {"args", std::move(args)}});
    for (;;) {
      auto text = next();
      if (text.find("\"type\":\"result\"") == std::string_view::npos) continue;
      json m = json::parse(text);
      if (m["id"] == id) {
        if (!m["ok"].get<bool>()) throw std::runtime_error(cmd + ": " + m["error"].get<std::string>());
        return m["value"];
      }
    }
  }

 private:
  asio::io_context io_;
  websocket::stream<asio::ip::tcp::socket> ws_;
  beast::flat_buffer buffer_;
  int last_id_ = 0;
};

// Decoded size of a data event's payload, found without parsing the whole message.
std::size_t data_bytes(std::string_view text, std::string_view name_field) {
  if (text.find(name_field) == std::string_view::npos) return 0;
  const auto p = text.find("\"payload\":\"");
  if (p == std::string_view::npos) return 0;
  const auto start = p + 11;
  const auto end = text.find('"', start);
  std::size_t len = end - start;
  std::size_t pad = 0;
  if (len >= 1 && text[end - 1] == '=') ++pad;
  if (len >= 2 && text[end - 2] == '=') ++pad;
  return len / 4 * 3 - pad;
}

// --- baselines on a bare pty ----------------------------------------------------------------------------

struct RawPty {
  int master = -1;
  pid_t pid = -1;
  explicit RawPty(const std::string& script) {
    winsize ws{};
    ws.ws_row = 32;
    ws.ws_col = 120;
    pid = ::forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
      ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~RawPty() {
    ::close(master);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

double raw_throughput(std::size_t total) {
  RawPty pty(fmt::format("stty raw -echo; head -c {} /dev/zero", total));
  std::vector<char> buf(8192);
  std::size_t got = 0;
  const auto start = Clock::now();
  for (;;) {
    const ssize_t n = ::read(pty.master, buf.data(), buf.size());
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  const double secs = seconds_since(start);
  if (got != total) std::cerr << "raw: got " << got << " of " << total << "\n";
  return static_cast<double>(got) / secs;
}

double bridge_throughput(const Server& server, std::size_t total) {
  Client client(server);
  const auto start = Clock::now();
  client.invoke("pty_spawn", {{"options", {{"id", "bench-flood"}, {"shell", "/bin/sh"},
                                           {"args", {"-c", fmt::format("stty raw -echo; head -c {} /dev/zero", total)}}}}});
  std::size_t got = 0;
  for (;;) {
    auto text = client.next();
    got += data_bytes(text, "\"pty://data/bench-flood\"");
    if (text.find("\"pty://exit/bench-flood\"") != std::string_view::npos) break;
  }
  const double secs = seconds_since(start);
  if (got != total) std::cerr << "bridge: got " << got << " of " << total << "\n";
  return static_cast<double>(got) / secs;
}

struct Latency {
  double median_us, p99_us;
};

Latency summarize(std::vector<double> us) {
  std::sort(us.begin(), us.end());
  return {us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)]};
}

// The terminal echoes each byte by itself; `cat` only drains the input so the line never fills.
constexpr const char* kEchoScript = "stty -icanon echo; exec cat > /dev/null";

Latency raw_keystroke(int samples) {
  RawPty pty(kEchoScript);
  char buf[4096];
  // Wait for stty to take effect: an echo comes back.
  std::vector<double> us;
  for (int i = 0; i < samples + 50; ++i) {
    const char c = static_cast<char>('a' + i % 26);
    const auto start = Clock::now();
    [[maybe_unused]] auto w = ::write(pty.master, &c, 1);
    for (bool seen = false; !seen;) {
      const ssize_t n = ::read(pty.master, buf, sizeof buf);
      if (n <= 0) throw std::runtime_error("raw pty ended");
      seen = std::find(buf, buf + n, c) != buf + n;
    }
    if (i >= 50) us.push_back(seconds_since(start) * 1e6);
  }
  return summarize(us);
}

Latency bridge_keystroke(const Server& server, int samples) {
  Client client(server);
  client.invoke("pty_spawn", {{"options", {{"id", "bench-echo"}, {"shell", "/bin/sh"}, {"args", {"-c", kEchoScript}}}}});
  std::vector<double> us;
  int id = 1000;
  for (int i = 0; i < samples + 50; ++i) {
    const char c = static_cast<char>('a' + i % 26);
    const std::string b64 = korvel::base64::encode({reinterpret_cast<const std::uint8_t*>(&c), 1});
    const auto start = Clock::now();
    client.send({{"type", "invoke"}, {"id", ++id}, {"cmd", "pty_write"}, {"args", {{"id", "bench-echo"}, {"data", b64}}}});
    for (bool seen = false; !seen;) {
      auto text = client.next();
      if (text.find("\"pty://data/bench-echo\"") == std::string_view::npos) continue;
      const auto p = text.find("\"payload\":\"") + 11;
      auto bytes = korvel::base64::decode(text.substr(p, text.find('"', p) - p));
      seen = bytes && std::find(bytes->begin(), bytes->end(), static_cast<std::uint8_t>(c)) != bytes->end();
    }
    if (i >= 50) us.push_back(seconds_since(start) * 1e6);
  }
  client.invoke("pty_kill", {{"id", "bench-echo"}});
  return summarize(us);
}

void idle_shells(const Server& server) {
  Client client(server);
  client.invoke("pty_list", json::object());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long base_rss = server.rss_kib();
  for (int i = 0; i < 12; ++i)
    client.invoke("pty_spawn", {{"options", {{"id", fmt::format("idle-{}", i)}, {"shell", "/bin/sh"}}}});
  std::this_thread::sleep_for(std::chrono::seconds(1));  // let the shells print their prompts
  const long rss = server.rss_kib();
  const double cpu_before = server.cpu_seconds();
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const double idle_cpu = (server.cpu_seconds() - cpu_before) / seconds_since(start) * 100.0;
  fmt::print("idle:       core RSS {} KiB with no session, {} KiB with 12 idle shells (x{:.2f}, +{} KiB per shell)\n",
             base_rss, rss, static_cast<double>(rss) / static_cast<double>(base_rss), (rss - base_rss) / 12);
  fmt::print("idle:       core CPU over 5 s with 12 idle shells: {:.2f} % of one core\n", idle_cpu);
  for (int i = 0; i < 12; ++i) client.invoke("pty_kill", {{"id", fmt::format("idle-{}", i)}});
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mib = 256;
  int samples = 2000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--mib") mib = std::stoul(argv[i + 1]);
    if (a == "--samples") samples = std::stoi(argv[i + 1]);
  }
  ::signal(SIGPIPE, SIG_IGN);
  const std::size_t total = mib << 20;
  try {
    Server server;
    const double raw = raw_throughput(total);
    const double bridged = bridge_throughput(server, total);
    fmt::print("throughput: raw pty {:.0f} MiB/s, through serve mode {:.0f} MiB/s: ratio {:.3f} (goal >= 0.90)\n",
               raw / (1 << 20), bridged / (1 << 20), bridged / raw);

    const Latency raw_l = raw_keystroke(samples);
    const Latency bridge_l = bridge_keystroke(server, samples);
    fmt::print("keystroke:  raw pty median {:.1f} us p99 {:.1f} us; through serve mode median {:.1f} us p99 {:.1f} us\n",
               raw_l.median_us, raw_l.p99_us, bridge_l.median_us, bridge_l.p99_us);
    fmt::print("keystroke:  added median {:.1f} us (goal <= 200), added p99 {:.1f} us (goal <= 1000)\n",
               bridge_l.median_us - raw_l.median_us, bridge_l.p99_us - raw_l.p99_us);

    idle_shells(server);
  } catch (const std::exception& e) {
    std::cerr << "bench failed: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
