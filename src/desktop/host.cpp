#include "desktop/host.hpp"

// The application: its start as the primary instance or a later one, the core, the web context and the
// main window's first opening. The other jobs live beside it: instance.cpp (single instance without a
// session bus), scheme.cpp (the page's scheme and korvel: links), window.cpp (windows and their close
// protocol), bridge_channel.cpp (the page's messages), shell_*.cpp (the built-in commands).
#include <glib-unix.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "desktop/host_internal.hpp"

namespace korvel::desktop {
namespace {

constexpr int kMainWidth = 1280;
constexpr int kMainHeight = 820;

// Nothing starts an update check in this version; the settings are only checked so a bad build shows.
void log_updater_settings() {
  const UpdaterSettings settings{KORVEL_UPDATE_ENDPOINT, KORVEL_UPDATE_PUBKEY};
  if (settings.endpoint.empty() && settings.public_key.empty()) {
    spdlog::info("updater: no endpoint configured");
  } else if (auto ok = check_updater_settings(settings); !ok) {
    spdlog::warn("updater: {}", ok.error());
  } else {
    spdlog::info("updater: configured for {}, idle", settings.endpoint);
  }
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  auto* host = static_cast<Host*>(self);
  Window* main = host->find_window("main");
  return main ? main->view : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(kProductName).c_str());
  webkit_application_info_set_version(info, 0, 1, 4);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

}  // namespace

// --- Host ---------------------------------------------------------------------------------------------------

Host::Host(HostOptions options) : options_(std::move(options)) {}

Host::~Host() {
  socket_service_.reset();
  app_.reset();
  child_context_.reset();
  context_.reset();
}

int Host::run(int argc, char** argv) {
  GApplicationFlags flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  if (!options_.unique) flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
  if (!g_application_id_is_valid(options_.application_id.c_str())) {
    fmt::print(stderr, "{}: invalid application id `{}`\n", kStartFailureText, options_.application_id);
    return 1;
  }
  app_ = adopt(gtk_application_new(options_.application_id.c_str(), flags));
  g_signal_connect(app_.get(), "startup", G_CALLBACK(&Host::on_startup), this);
  g_signal_connect(app_.get(), "command-line", G_CALLBACK(&Host::on_command_line), this);
  g_signal_connect(app_.get(), "shutdown", G_CALLBACK(&Host::on_shutdown), this);
  // SIGINT and SIGTERM end the program like closing its windows: the terminal sessions end with it.
  for (int sig : {SIGINT, SIGTERM}) {
    g_unix_signal_add(
        sig,
        [](gpointer p) -> gboolean {
          g_application_quit(G_APPLICATION(p));
          return G_SOURCE_CONTINUE;
        },
        app_.get());
  }
  bool use_socket = false;
  if (options_.unique) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    startup_mark(bus ? "session bus found" : "no session bus");
    if (bus) g_object_unref(bus);
    else {
      use_socket = true;
      if (hand_over_by_socket(std::vector<std::string>(argv + 1, argv + argc))) return 0;
    }
  }
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(app_.get()), nullptr, &error)) {
    fmt::print(stderr, "{}: {}\n", kStartFailureText, error->message);
    g_error_free(error);
    return 1;
  }
  startup_mark(g_application_get_is_remote(G_APPLICATION(app_.get())) ? "registered: another instance runs"
                                                                      : "registered as the primary instance");
  if (use_socket && !g_application_get_is_remote(G_APPLICATION(app_.get()))) listen_on_socket();
  const int status = g_application_run(G_APPLICATION(app_.get()), argc, argv);
  if (socket_service_) {
    g_socket_service_stop(socket_service_.get());
    g_socket_listener_close(G_SOCKET_LISTENER(socket_service_.get()));
    if (socket_listening_) ::unlink(socket_path().c_str());
  }
  if (core_) core_->shutdown();
  return status;
}

void Host::on_startup(GApplication*, gpointer self) { static_cast<Host*>(self)->start_primary(); }

void Host::on_shutdown(GApplication*, gpointer self) {
  auto* host = static_cast<Host*>(self);
  // Windows still open (a quit by signal) go first, so no page is left holding tickets.
  while (!host->windows_.empty()) gtk_widget_destroy(GTK_WIDGET(host->windows_.begin()->second->window));
}

void Host::start_primary() {
  startup_mark("application started");
  // Managed state before any window.
  core_ = std::make_unique<Core>();
  startup_mark("core built");

  const std::string data_dir = fmt::format("{}/{}/webview", user_dir(user_dirs::Xdg::data), kIdentifier);
  const std::string cache_dir = fmt::format("{}/{}/webview", user_dir(user_dirs::Xdg::cache), kIdentifier);
  // The page's local storage holds the signed-in session: no other local user may read it, whatever mode an
  // earlier start left the folder with.
  if (g_mkdir_with_parents(data_dir.c_str(), 0700) != 0 || ::chmod(data_dir.c_str(), 0700) != 0)
    spdlog::warn("could not make {} private: {}", data_dir, g_strerror(errno));
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  context_ = adopt(webkit_web_context_new_with_website_data_manager(data));
  g_object_unref(data);
  const std::string scheme(kPageScheme);
  webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(), serve_asset, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_.get(), TRUE);
    g_signal_connect(context_.get(), "automation-started", G_CALLBACK(on_automation_started), this);
  }
  startup_mark("web context ready");
}

WebKitWebContext* Host::child_context() {
  if (!child_context_) {
    child_context_ = adopt(webkit_web_context_new_ephemeral());
    // A page in a tab may not drop files onto the user's disk.
    g_signal_connect(child_context_.get(), "download-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                       const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
                       spdlog::info("refused a download in a browser view: {}", uri ? uri : "");
                       webkit_download_cancel(download);
                     }),
                     nullptr);
  }
  return child_context_.get();
}

int Host::on_command_line(GApplication*, GApplicationCommandLine* line, gpointer self) {
  auto* host = static_cast<Host*>(self);
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(line, &argc);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  g_strfreev(argv);

  if (!host->find_window("main")) {
    startup_mark("opening the main window");
    // The first start: a korvel: URL it was given is the current one; the page asks for it when it starts.
    if (args.size() == 1 && is_deep_link(args[0])) host->current_url_ = args[0];
    if (!host->open_window("main", std::string(kProductName), kMainWidth, kMainHeight, "/")) {
      fmt::print(stderr, "{}: could not create the main window\n", kStartFailureText);
      return 1;
    }
    // Setup step: the title again, then the scheme registration; neither can stop the start.
    if (Window* main = host->find_window("main")) gtk_window_set_title(main->window, std::string(kProductName).c_str());
    host->register_scheme();
    startup_mark("korvel: links registered");
    log_updater_settings();
    spdlog::info("{} {} started", kProductName, version());
    return 0;
  }
  host->second_launch(args);
  return 0;
}

void Host::second_launch(const std::vector<std::string>& args) {
  spdlog::info("a later start handed over {} argument(s)", args.size());
  if (args.size() == 1 && is_deep_link(args[0])) {
    current_url_ = args[0];
    core_->events().emit("deep-link://new-url", json::array({args[0]}));
  }
  if (Window* main = find_window("main")) {
    gtk_window_present(main->window);
    gtk_window_deiconify(main->window);
  }
}

}  // namespace korvel::desktop
