#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "base/user_dirs.hpp"
#include "desktop/host_internal.hpp"

namespace korvel::desktop {
namespace {

constexpr std::size_t kLogFileBytes = 40000;

bool env_set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// Standard output and a small file in the state folder; a file that cannot be opened leaves standard output.
void init_desktop_logging() {
  std::vector<spdlog::sink_ptr> sinks{std::make_shared<spdlog::sinks::stdout_color_sink_mt>()};
  if (auto state = user_dirs::xdg(user_dirs::Xdg::state)) {
    const std::filesystem::path dir = *state / std::string(kIdentifier) / "logs";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    try {
      sinks.push_back(std::make_shared<spdlog::sinks::rotating_file_sink_mt>((dir / "Korvel.log").string(),
                                                                            kLogFileBytes, 1));
    } catch (const spdlog::spdlog_ex& e) {
      fmt::print(stderr, "korvel: no log file: {}\n", e.what());
    }
  }
  auto logger = std::make_shared<spdlog::logger>("korvel", sinks.begin(), sinks.end());
  logger->set_level(spdlog::level::trace);
  logger->flush_on(spdlog::level::info);
  spdlog::set_default_logger(logger);
}

// Where the process began on the steady clock; "now" when /proc cannot say.
std::chrono::steady_clock::time_point process_start() {
  const auto now = std::chrono::steady_clock::now();
  std::ifstream in("/proc/self/stat");
  std::string line;
  std::getline(in, line);
  const auto ticks = stat_start_ticks(line);
  const long hz = ::sysconf(_SC_CLK_TCK);
  timespec boot{};
  if (!ticks || hz <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &boot) != 0) return now;
  const double age_s = static_cast<double>(boot.tv_sec) + boot.tv_nsec / 1e9 - static_cast<double>(*ticks) / hz;
  return now - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                   std::chrono::duration<double>(std::max(age_s, 0.0)));
}

// WebKit asks the session bus for the accessibility bus's address, synchronously, as the page starts to
// load. Where that bus is started on demand (no login session started it) the load waited 0.1-0.4 s for it;
// asked at once on a side thread, it comes up while GTK and the web context do.
void start_accessibility_bus_early() {
  std::thread([] {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                                  nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000,
                                                  nullptr, nullptr);
    if (reply) g_variant_unref(reply);
    g_object_unref(bus);
  }).detach();
}

}  // namespace

double ms_since_start() {
  static const auto start = process_start();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void startup_mark(std::string_view what) { spdlog::debug("start-up: {} at {:.0f} ms", what, ms_since_start()); }

int run_window(int argc, char** argv) {
  const double entered = ms_since_start();
  HostOptions options;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--automation") {
      // WebDriver control of the page is control of the whole core; a stray flag must not open it.
      if (!env_set("KORVEL_ALLOW_AUTOMATION")) {
        fmt::print(stderr, "{}: --automation needs KORVEL_ALLOW_AUTOMATION=1 (for tests only)\n",
                   kStartFailureText);
        return 2;
      }
      options.automation = true;
    } else if (arg.starts_with("--app-id=")) {
      options.application_id = std::string(arg.substr(9));
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (const char* id = std::getenv("KORVEL_APP_ID"); id && *id) options.application_id = id;
  // Tests drive their own instance; only one with its own application id takes part in hand-over.
  options.unique = !options.automation || env_set("KORVEL_APP_ID");

  if (env_set("DISPLAY") || env_set("WAYLAND_DISPLAY")) start_accessibility_bus_early();
  // The window class matches the .desktop entry's StartupWMClass, so docks group the window with it.
  g_set_prgname(std::string(kIdentifier).c_str());
  g_set_application_name(std::string(kProductName).c_str());
  int gtk_argc = 1;
  char** gtk_argv = argv;
  if (!gtk_init_check(&gtk_argc, &gtk_argv)) {
    fmt::print(stderr,
               "{}: no display available (DISPLAY or WAYLAND_DISPLAY is unset or cannot be opened); "
               "run `korvel serve` to use Korvel in a browser\n",
               kStartFailureText);
    return 1;
  }
  init_desktop_logging();
  spdlog::debug("start-up: main at {:.0f} ms", entered);
  startup_mark("display open");
  rest.push_back(nullptr);
  Host host(options);
  return host.run(static_cast<int>(rest.size()) - 1, rest.data());
}

}  // namespace korvel::desktop
