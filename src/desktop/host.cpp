#include "desktop/host.hpp"

#include <glib-unix.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gunixsocketaddress.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "assets/assets.hpp"
#include "bridge/wire.hpp"

namespace korvel::desktop {
namespace {

namespace fs = std::filesystem;

constexpr int kMainWidth = 1280;
constexpr int kMainHeight = 820;
constexpr int kMinWidth = 880;
constexpr int kMinHeight = 560;
constexpr guint kCloseFallbackMs = 6000;

// Runs in the top frame of every bridged page before its own scripts. Events arrive as one call per batch;
// the page's transport (and a test) subscribe to them. Commands go through the script message handler.
constexpr std::string_view kBridgeScript = R"JS((() => {
  if (window.__korvelBridge) return;
  const subscribers = new Set();
  Object.defineProperty(window, '__korvelBridge', { value: Object.freeze({
    deliver(batch) {
      for (const [name, payload] of batch)
        for (const fn of [...subscribers]) { try { fn(name, payload); } catch (e) { console.error(e); } }
    },
    subscribe(fn) { subscribers.add(fn); return () => subscribers.delete(fn); },
  }) });
})();)JS";

std::string program_path() {
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::string user_dir(const char* xdg, const char* fallback) {
  const char* v = std::getenv(xdg);
  if (v && *v == '/') return v;
  return fmt::format("{}/{}", g_get_home_dir(), fallback);
}

// A reply owed to a page: kept until the command answers, on whichever thread that happens.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  void finish(const Answer& answer) {
    const std::string text = wire::reply_text(answer);
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }
};

void run_on_main(std::function<void()> fn) {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

bool launch_uri(const std::string& uri, std::string* error) {
  GError* err = nullptr;
  const gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err);
  if (!ok && error) *error = err ? err->message : "unknown error";
  if (err) g_error_free(err);
  return ok;
}

// Positions and sizes from the page: {x,y}, {"Logical":{x,y}}, {"Physical":{x,y}} or {"type":..,"data":{..}}.
std::optional<std::pair<double, double>> read_pair(const json& v, const char* a, const char* b, int scale) {
  if (!v.is_object()) return std::nullopt;
  if (v.contains("type") && v.contains("data")) {
    json inner;
    inner[v["type"].get<std::string>()] = v["data"];
    return read_pair(inner, a, b, scale);
  }
  double divide = 1;
  const json* p = &v;
  if (v.contains("Logical")) p = &v["Logical"];
  else if (v.contains("Physical")) {
    p = &v["Physical"];
    divide = scale;
  }
  if (!p->contains(a) || !p->contains(b) || !(*p)[a].is_number() || !(*p)[b].is_number()) return std::nullopt;
  return std::pair{(*p)[a].get<double>() / divide, (*p)[b].get<double>() / divide};
}

const json& options_of(const json& args) {
  if (args.contains("options") && args["options"].is_object()) return args["options"];
  return args;
}

std::string string_field(const json& obj, const char* key, std::string fallback = {}) {
  return obj.contains(key) && obj[key].is_string() ? obj[key].get<std::string>() : fallback;
}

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

// --- window signal handlers -------------------------------------------------------------------------------

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  if (!new_window && (is_page_url(uri) || uri == "about:blank")) return FALSE;
  // Links leave for the system's browser when they ask for a new window (target _blank) or Ctrl or Shift is
  // held; everything else that would take the view away from Korvel's page is refused.
  const guint mods = webkit_navigation_action_get_modifiers(action);
  const bool link = webkit_navigation_action_is_user_gesture(action) || new_window;
  if (link && opens_externally(uri) && (new_window || (mods & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)))) {
    std::string error;
    if (!launch_uri(uri, &error)) spdlog::warn("could not open {}: {}", uri, error);
  } else {
    spdlog::info("refused navigation of Korvel's page to {}", uri);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// window.open and target _blank: never a new view; the policy handler above has already decided.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean on_child_position(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation, gpointer) {
  auto* child = static_cast<ChildView*>(g_object_get_data(G_OBJECT(widget), "korvel-child"));
  if (!child) return FALSE;
  *allocation = child->rect;
  return TRUE;
}

std::string drag_payload(Window& w, const char* type, double x, double y) {
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.view));
  json out = json::object();
  out["type"] = type;
  out["paths"] = w.drag_paths;
  out["position"] = {{"x", std::lround(x * scale)}, {"y", std::lround(y * scale)}};
  return wire::dump(out);
}

void on_drag_data(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData* data, guint, guint,
                  gpointer self) {
  auto& w = *static_cast<Window*>(self);
  gchar** uris = gtk_selection_data_get_uris(data);
  if (!uris) return;
  std::vector<std::string> paths;
  for (gchar** u = uris; *u; ++u) {
    if (gchar* file = g_filename_from_uri(*u, nullptr, nullptr)) {
      paths.emplace_back(file);
      g_free(file);
    }
  }
  g_strfreev(uris);
  if (paths.empty()) return;
  w.drag_paths = std::move(paths);
  if (!w.drag_inside) {
    w.drag_inside = true;
    w.sink->post_local("korvel://drag-drop", drag_payload(w, "enter", x, y));
  }
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer self) {
  auto& w = *static_cast<Window*>(self);
  if (w.drag_leave_timer) {
    g_source_remove(w.drag_leave_timer);
    w.drag_leave_timer = 0;
  }
  if (w.drag_inside) w.sink->post_local("korvel://drag-drop", drag_payload(w, "over", x, y));
  return FALSE;  // WebKit goes on with its own handling
}

void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer self) {
  auto& w = *static_cast<Window*>(self);
  // GTK sends a leave right before every drop; only a leave with no drop after it is one.
  if (w.drag_leave_timer) g_source_remove(w.drag_leave_timer);
  w.drag_leave_timer = g_timeout_add(
      100,
      [](gpointer p) -> gboolean {
        auto& w = *static_cast<Window*>(p);
        w.drag_leave_timer = 0;
        if (w.drag_inside) w.sink->post_local("korvel://drag-drop", drag_payload(w, "leave", 0, 0));
        w.drag_inside = false;
        w.drag_paths.clear();
        return G_SOURCE_REMOVE;
      },
      self);
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer self) {
  auto& w = *static_cast<Window*>(self);
  if (w.drag_leave_timer) {
    g_source_remove(w.drag_leave_timer);
    w.drag_leave_timer = 0;
  }
  if (!w.drag_paths.empty()) w.sink->post_local("korvel://drag-drop", drag_payload(w, "drop", x, y));
  w.drag_inside = false;
  w.drag_paths.clear();
  return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto& w = *static_cast<Window*>(self);
  spdlog::debug("close request for window {}", w.label);
  if (w.label != "main" || !w.bridged || w.close_held) return FALSE;
  // The page saves first, then destroys the window itself; a page that never does is closed anyway.
  w.close_held = true;
  w.sink->post_local("korvel://close-requested", "null");
  w.close_timer = g_timeout_add(
      kCloseFallbackMs,
      [](gpointer p) -> gboolean {
        auto& w = *static_cast<Window*>(p);
        w.close_timer = 0;
        spdlog::info("the page did not close the window in time; closing it");
        gtk_widget_destroy(GTK_WIDGET(w.window));
        return G_SOURCE_REMOVE;
      },
      &w);
  return TRUE;
}

void on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<Window*>(self);
  w->host->forget_window(w);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto& w = *static_cast<Window*>(self);
  // A new page starts without flow control; the old page's held output is given back.
  if (event == WEBKIT_LOAD_COMMITTED) w.sink->reset_page();
  if (event == WEBKIT_LOAD_FINISHED) spdlog::info("window {}: page loaded", w.label);
}

gboolean on_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
  static_cast<Window*>(self)->sink->reset_page();
  return FALSE;
}

void on_view_close(WebKitWebView*, gpointer self) {
  spdlog::debug("the view of window {} asked to close", static_cast<Window*>(self)->label);
  gtk_widget_destroy(GTK_WIDGET(static_cast<Window*>(self)->window));
}

// The bridge: {type: invoke|emit|ack|flow, ...} as JSON text, answered with {ok, value|error} as text.
gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer self) {
  auto& w = *static_cast<Window*>(self);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  // Only Korvel's own page, never a page the view was somehow taken to.
  const gchar* uri = webkit_web_view_get_uri(w.view);
  if (!w.bridged || !uri || !is_page_url(uri)) {
    pending->finish(fail("the bridge is not available to this page"));
    return TRUE;
  }
  std::unique_ptr<gchar, decltype(&g_free)> text(jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr,
                                                  &g_free);
  auto message = wire::parse(text ? std::string_view(text.get()) : std::string_view(), wire::Ids::Ignored);
  text.reset();
  if (auto* invoke = std::get_if<wire::Invoke>(&message)) {
    if (invoke->cmd.starts_with("plugin:")) {
      pending->finish(w.host->plugin_command(w, invoke->cmd, invoke->args));
    } else {
      w.host->core().dispatcher().dispatch(std::move(invoke->cmd), std::move(invoke->args), [pending](Answer answer) {
        run_on_main([pending, answer = std::move(answer)] { pending->finish(answer); });
      });
    }
  } else if (auto* emit = std::get_if<wire::Emit>(&message)) {
    w.host->core().events().emit(emit->name, emit->payload);
    pending->finish(json());
  } else if (auto* flow = std::get_if<wire::Flow>(&message)) {
    w.sink->enable_flow(flow->ack);
    pending->finish(json());
  } else if (auto* ack = std::get_if<wire::Ack>(&message)) {
    w.sink->ack(ack->name, ack->count);
    pending->finish(json());
  } else if (auto* refusal = std::get_if<wire::Refusal>(&message)) {
    pending->finish(fail(std::move(refusal->error)));
  }
  return TRUE;
}

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  const assets::Asset* asset = assets::find(path);
  if (!asset) asset = &assets::index_html();
  std::string mime(asset->content_type.substr(0, asset->content_type.find(';')));
  GInputStream* stream =
      g_memory_input_stream_new_from_data(asset->data.data(), static_cast<gssize>(asset->data.size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(asset->data.size()), mime.c_str());
  g_object_unref(stream);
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

json size_json(int w, int h) { return {{"width", w}, {"height", h}}; }
json point_json(int x, int y) { return {{"x", x}, {"y", y}}; }

json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return json();
  GdkRectangle geo, work;
  gdk_monitor_get_geometry(monitor, &geo);
  gdk_monitor_get_workarea(monitor, &work);
  const int s = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model ? json(model) : json()},
          {"size", size_json(geo.width * s, geo.height * s)},
          {"position", point_json(geo.x * s, geo.y * s)},
          {"workArea", {{"position", point_json(work.x * s, work.y * s)}, {"size", size_json(work.width * s, work.height * s)}}},
          {"scaleFactor", s}};
}

}  // namespace

// --- Host ---------------------------------------------------------------------------------------------------

Host::Host(HostOptions options) : options_(std::move(options)) {}

Host::~Host() {
  if (socket_service_) g_object_unref(socket_service_);
  if (app_) g_object_unref(app_);
  if (context_) g_object_unref(context_);
}

// --- single instance without a session bus -------------------------------------------------------------
// GApplication finds the running instance on the session bus; without one it silently lets every start
// become primary. Then a per-user socket in the runtime folder does the hand-over instead: the later start
// sends its arguments as one JSON line and exits.

std::string Host::socket_path() const {
  return fmt::format("{}/{}.sock", g_get_user_runtime_dir(), options_.application_id);
}

bool Host::hand_over_by_socket(const std::vector<std::string>& args) {
  const std::string path = socket_path();
  struct stat st {};
  // Only a socket of our own user: a planted one must not receive our arguments.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) return false;
  GError* error = nullptr;
  GSocketClient* client = g_socket_client_new();
  GSocketAddress* address = g_unix_socket_address_new(path.c_str());
  GSocketConnection* connection =
      g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, &error);
  g_object_unref(address);
  g_object_unref(client);
  if (!connection) {
    g_error_free(error);
    ::unlink(path.c_str());  // left behind by an instance that is gone
    return false;
  }
  const std::string line = wire::dump(json(args)) + "\n";
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
  const gboolean sent = g_output_stream_write_all(out, line.data(), line.size(), nullptr, nullptr, &error);
  if (!sent) g_error_free(error);
  g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
  g_object_unref(connection);
  return sent;
}

void Host::listen_on_socket() {
  const std::string path = socket_path();
  ::unlink(path.c_str());
  GError* error = nullptr;
  socket_service_ = g_threaded_socket_service_new(2);
  GSocketAddress* address = g_unix_socket_address_new(path.c_str());
  const mode_t old_mask = ::umask(0077);
  const gboolean ok = g_socket_listener_add_address(G_SOCKET_LISTENER(socket_service_), address,
                                                    G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, nullptr,
                                                    nullptr, &error);
  ::umask(old_mask);
  g_object_unref(address);
  if (!ok) {
    spdlog::warn("no session bus and no hand-over socket ({}): later starts open their own window",
                 error->message);
    g_error_free(error);
    return;
  }
  socket_listening_ = true;
  // Runs on a service thread, so a slow client never stalls the window.
  g_signal_connect(socket_service_, "run", G_CALLBACK(+[](GThreadedSocketService*, GSocketConnection* connection,
                                                          GObject*, gpointer self) -> gboolean {
    GSocket* socket = g_socket_connection_get_socket(connection);
    GCredentials* peer = g_socket_get_credentials(socket, nullptr);
    const bool same_user = peer && g_credentials_get_unix_user(peer, nullptr) == ::getuid();
    if (peer) g_object_unref(peer);
    if (!same_user) return TRUE;
    GDataInputStream* in = g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection)));
    gsize length = 0;
    gchar* text = g_data_input_stream_read_line(in, &length, nullptr, nullptr);
    g_object_unref(in);
    if (!text || length > 65536) {
      g_free(text);
      return TRUE;
    }
    json args = json::parse(text, nullptr, false);
    g_free(text);
    std::vector<std::string> list;
    if (args.is_array())
      for (const auto& a : args)
        if (a.is_string()) list.push_back(a.get<std::string>());
    auto* host = static_cast<Host*>(self);
    run_on_main([host, list = std::move(list)] { host->second_launch(list); });
    return TRUE;
  }), this);
  g_socket_service_start(socket_service_);
}

int Host::run(int argc, char** argv) {
  GApplicationFlags flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  if (!options_.unique) flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
  if (!g_application_id_is_valid(options_.application_id.c_str())) {
    fmt::print(stderr, "{}: invalid application id `{}`\n", kStartFailureText, options_.application_id);
    return 1;
  }
  app_ = gtk_application_new(options_.application_id.c_str(), flags);
  g_signal_connect(app_, "startup", G_CALLBACK(&Host::on_startup), this);
  g_signal_connect(app_, "command-line", G_CALLBACK(&Host::on_command_line), this);
  g_signal_connect(app_, "shutdown", G_CALLBACK(&Host::on_shutdown), this);
  // SIGINT and SIGTERM end the program like closing its windows: the terminal sessions end with it.
  for (int sig : {SIGINT, SIGTERM}) {
    g_unix_signal_add(
        sig,
        [](gpointer p) -> gboolean {
          g_application_quit(G_APPLICATION(p));
          return G_SOURCE_CONTINUE;
        },
        app_);
  }
  bool use_socket = false;
  if (options_.unique) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus) g_object_unref(bus);
    else {
      use_socket = true;
      if (hand_over_by_socket(std::vector<std::string>(argv + 1, argv + argc))) return 0;
    }
  }
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(app_), nullptr, &error)) {
    fmt::print(stderr, "{}: {}\n", kStartFailureText, error->message);
    g_error_free(error);
    return 1;
  }
  if (use_socket && !g_application_get_is_remote(G_APPLICATION(app_))) listen_on_socket();
  const int status = g_application_run(G_APPLICATION(app_), argc, argv);
  if (socket_service_) {
    g_socket_service_stop(socket_service_);
    g_socket_listener_close(G_SOCKET_LISTENER(socket_service_));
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
  // Managed state before any window.
  spdlog::debug("primary instance: creating the core");
  core_ = std::make_unique<Core>();
  spdlog::debug("core ready");

  const std::string data_dir = fmt::format("{}/{}/webview", user_dir("XDG_DATA_HOME", ".local/share"), kIdentifier);
  const std::string cache_dir = fmt::format("{}/{}/webview", user_dir("XDG_CACHE_HOME", ".cache"), kIdentifier);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  const std::string scheme(kPageScheme);
  webkit_web_context_register_uri_scheme(context_, scheme.c_str(), serve_asset, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
}

int Host::on_command_line(GApplication*, GApplicationCommandLine* line, gpointer self) {
  auto* host = static_cast<Host*>(self);
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(line, &argc);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  g_strfreev(argv);

  if (!host->find_window("main")) {
    spdlog::debug("opening the main window");
    // The first start: a korvel: URL it was given is the current one; the page asks for it when it starts.
    if (args.size() == 1 && is_deep_link(args[0])) host->current_url_ = args[0];
    if (!host->open_window("main", std::string(kProductName), kMainWidth, kMainHeight, "/")) {
      fmt::print(stderr, "{}: could not create the main window\n", kStartFailureText);
      return 1;
    }
    // Setup step: the title again, then the scheme registration; neither can stop the start.
    if (Window* main = host->find_window("main")) gtk_window_set_title(main->window, std::string(kProductName).c_str());
    host->register_scheme();
    log_updater_settings();
    spdlog::info("{} {} started", kProductName, kVersion);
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

void Host::register_scheme() {
  const std::string program = program_path();
  if (program.empty()) return;
  const std::string desktop_id = fmt::format("{}.desktop", kIdentifier);
  std::error_code ec;
  const fs::path apps = fs::path(user_dir("XDG_DATA_HOME", ".local/share")) / "applications";
  fs::create_directories(apps, ec);
  {
    std::ofstream out(apps / desktop_id, std::ios::trunc);
    out << scheme_desktop_entry(program);
    if (!out) {
      spdlog::warn("could not write {}", (apps / desktop_id).string());
      return;
    }
  }
  const fs::path config = user_dir("XDG_CONFIG_HOME", ".config");
  fs::create_directories(config, ec);
  const fs::path list = config / "mimeapps.list";
  std::string existing;
  {
    std::ifstream in(list);
    std::stringstream buf;
    buf << in.rdbuf();
    existing = buf.str();
  }
  const fs::path temp = config / "mimeapps.list.korvel-tmp";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << with_default_handler(existing, desktop_id);
    if (!out) {
      spdlog::warn("could not write {}", list.string());
      return;
    }
  }
  fs::rename(temp, list, ec);  // whole or not at all: other programs' associations live in this file too
  if (ec) spdlog::warn("could not replace {}: {}", list.string(), ec.message());
}

Window* Host::find_window(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

Window* Host::open_window(const std::string& label, const std::string& title, int width, int height,
                          const std::string& url) {
  auto owned = std::make_unique<Window>();
  Window& w = *owned;
  w.host = this;
  w.label = label;
  w.bridged = window_label_granted(label);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (w.bridged) {
    WebKitUserScript* script = webkit_user_script_new(kBridgeScript.data(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "korvel", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::korvel", G_CALLBACK(on_bridge_message), &w);
  }
  const bool automated = options_.automation && label == "main";
  w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                        content, "is-controlled-by-automation", automated, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(w.view);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);

  w.window = GTK_WINDOW(gtk_application_window_new(app_));
  gtk_window_set_title(w.window, title.c_str());
  gtk_window_set_default_size(w.window, width, height);
  GdkGeometry hints{};
  hints.min_width = kMinWidth;
  hints.min_height = kMinHeight;
  if (label == "main") gtk_window_set_geometry_hints(w.window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  w.overlay = GTK_OVERLAY(gtk_overlay_new());
  gtk_container_add(GTK_CONTAINER(w.overlay), GTK_WIDGET(w.view));
  gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.overlay));
  g_signal_connect(w.overlay, "get-child-position", G_CALLBACK(on_child_position), nullptr);

  w.sink = std::make_shared<PageSink>(w.view);
  g_signal_connect(w.view, "decide-policy", G_CALLBACK(on_decide_policy), &w);
  g_signal_connect(w.view, "create", G_CALLBACK(on_create), &w);
  g_signal_connect(w.view, "load-changed", G_CALLBACK(on_load_changed), &w);
  g_signal_connect(w.view, "web-process-terminated", G_CALLBACK(on_process_gone), &w);
  g_signal_connect(w.view, "close", G_CALLBACK(on_view_close), &w);
  g_signal_connect(w.view, "drag-data-received", G_CALLBACK(on_drag_data), &w);
  g_signal_connect(w.view, "drag-motion", G_CALLBACK(on_drag_motion), &w);
  g_signal_connect(w.view, "drag-leave", G_CALLBACK(on_drag_leave), &w);
  g_signal_connect(w.view, "drag-drop", G_CALLBACK(on_drag_drop), &w);
  g_signal_connect(w.window, "delete-event", G_CALLBACK(on_delete), &w);
  g_signal_connect(w.window, "destroy", G_CALLBACK(on_destroy), &w);

  if (w.bridged) core_->events().subscribe(w.sink);
  windows_[label] = std::move(owned);
  webkit_web_view_load_uri(w.view, fmt::format("{}{}", kPageOrigin, url.starts_with('/') ? url : "/" + url).c_str());
  gtk_widget_show_all(GTK_WIDGET(w.window));
  return &w;
}

void Host::forget_window(Window* w) {
  spdlog::info("window {} closed", w->label);
  if (w->close_timer) g_source_remove(w->close_timer);
  if (w->drag_leave_timer) g_source_remove(w->drag_leave_timer);
  // The view and its content manager outlive this record for a moment while GTK tears them down.
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(w->view), w);
  g_signal_handlers_disconnect_by_data(w->view, w);
  g_signal_handlers_disconnect_by_data(w->window, w);
  core_->events().unsubscribe(w->sink.get());
  w->sink->close();
  for (auto& [label, child] : w->children) g_object_set_data(G_OBJECT(child->view), "korvel-child", nullptr);
  w->children.clear();  // their widgets go with the window
  windows_.erase(w->label);
}

// --- built-in shell commands --------------------------------------------------------------------------------

Answer Host::plugin_command(Window& caller, const std::string& name, const json& args) {
  const auto command = parse_plugin_command(name);
  if (!command || !caller.bridged || !command_granted(*command)) return fail(acl_refusal_text(name));
  const std::string& service = command->service;
  const std::string& cmd = command->command;

  if (service == "window") {
    Window* target = &caller;
    if (args.contains("label") && args["label"].is_string()) {
      target = find_window(args["label"].get<std::string>());
      if (!target) return fail(fmt::format("window not found: {}", args["label"].get<std::string>()));
    }
    return window_command(*target, caller, cmd, args);
  }
  if (service == "webview") return webview_command(caller, cmd, args);
  if (service == "path") return path_command(cmd, args);
  if (service == "app") {
    if (cmd == "version") return json(kVersion);
    if (cmd == "identifier") return json(kIdentifier);
    if (cmd == "supports_multiple_windows") return json(true);
    if (cmd == "bundle_type") return json();
    if (cmd == "tauri_version")
      return json(fmt::format("webkitgtk {}.{}.{}", webkit_get_major_version(), webkit_get_minor_version(),
                              webkit_get_micro_version()));
    if (cmd == "register_listener" || cmd == "remove_listener") return json();
  }
  if (service == "deep-link" && cmd == "get_current")
    return current_url_ ? json::array({*current_url_}) : json();
  if (service == "event") {
    if (cmd == "emit" || cmd == "emit_to") {
      const std::string event = string_field(args, "event");
      const json payload = args.contains("payload") ? args["payload"] : json();
      if (cmd == "emit_to" && args.contains("target")) {
        // A target names a window by label; its page alone receives the event.
        const json& t = args["target"];
        const std::string label = t.is_string() ? t.get<std::string>() : string_field(t, "label");
        if (!is_valid_event_name(event)) return fail(std::string(kInvalidEventNameText));
        if (Window* w = find_window(label); w && w->bridged) w->sink->post_local(event, wire::dump(payload));
        return json();
      }
      if (!core_->events().emit(event, payload)) return fail(std::string(kInvalidEventNameText));
      return json();
    }
    // Every bridged page already receives every event; a listener id keeps the page's helpers content.
    if (cmd == "listen") return json(next_listener_id_++);
    if (cmd == "unlisten") return json();
  }
  if (service == "opener") {
    if (cmd == "open_url") {
      const std::string url = string_field(args, "url");
      if (!opens_externally(url)) return fail(fmt::format("Not allowed to open url {}", url));
      std::string error;
      if (!launch_uri(url, &error)) return fail(fmt::format("Failed to open url: {}", error));
      return json();
    }
    if (cmd == "reveal_item_in_dir") {
      std::string path = string_field(args, "path");
      if (path.empty() && args.contains("paths") && args["paths"].is_array() && !args["paths"].empty() &&
          args["paths"][0].is_string())
        path = args["paths"][0].get<std::string>();
      std::error_code ec;
      if (path.empty() || !fs::exists(path, ec)) return fail(fmt::format("Path does not exist: {}", path));
      const fs::path dir = fs::is_directory(path, ec) ? fs::path(path) : fs::path(path).parent_path();
      gchar* uri = g_filename_to_uri(dir.c_str(), nullptr, nullptr);
      std::string error;
      const bool ok = uri && launch_uri(uri, &error);
      g_free(uri);
      if (!ok) return fail(fmt::format("Failed to reveal path: {}", error));
      return json();
    }
  }
  return fail(not_supported_text(name));
}

Answer Host::window_command(Window& t, Window& caller, const std::string& cmd, const json& args) {
  GtkWindow* win = t.window;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(win));
  const GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(win));
  const std::string name = fmt::format("plugin:window|{}", cmd);
  (void)caller;

  if (cmd == "set_focus") {
    gtk_window_present(win);
    return json();
  }
  if (cmd == "unminimize") {
    gtk_window_deiconify(win);
    return json();
  }
  if (cmd == "close") {
    // As the title bar's close button: the first request of the main window goes to its page.
    g_idle_add([](gpointer p) -> gboolean { gtk_window_close(GTK_WINDOW(p)); return G_SOURCE_REMOVE; }, win);
    return json();
  }
  if (cmd == "destroy") {
    // After the reply: the page's own view must not go away inside its message handler.
    g_idle_add([](gpointer p) -> gboolean { gtk_widget_destroy(GTK_WIDGET(p)); return G_SOURCE_REMOVE; }, win);
    return json();
  }
  if (cmd == "inner_size" || cmd == "outer_size") {
    int w = 0, h = 0;
    if (cmd == "outer_size" && gdk) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(gdk, &frame);
      return size_json(frame.width * scale, frame.height * scale);
    }
    gtk_window_get_size(win, &w, &h);
    return size_json(w * scale, h * scale);
  }
  if (cmd == "inner_position" || cmd == "outer_position") {
    int x = 0, y = 0;
    gtk_window_get_position(win, &x, &y);
    return point_json(x * scale, y * scale);
  }
  if (cmd == "scale_factor") return json(scale);
  if (cmd == "is_maximized") return json(gtk_window_is_maximized(win) != 0);
  if (cmd == "is_minimized") return json((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  if (cmd == "is_fullscreen") return json((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  if (cmd == "is_focused") return json(gtk_window_is_active(win) != 0);
  if (cmd == "is_visible") return json(gtk_widget_get_visible(GTK_WIDGET(win)) != 0);
  if (cmd == "is_resizable") return json(gtk_window_get_resizable(win) != 0);
  if (cmd == "is_decorated") return json(gtk_window_get_decorated(win) != 0);
  if (cmd == "is_always_on_top") return json((state & GDK_WINDOW_STATE_ABOVE) != 0);
  if (cmd == "is_closable" || cmd == "is_enabled" || cmd == "is_maximizable" || cmd == "is_minimizable")
    return json(true);
  if (cmd == "title") return json(gtk_window_get_title(win) ? gtk_window_get_title(win) : "");
  if (cmd == "set_fullscreen") {
    if (args.value("value", false)) gtk_window_fullscreen(win);
    else gtk_window_unfullscreen(win);
    return json();
  }
  if (cmd == "internal_toggle_maximize") {
    if (gtk_window_is_maximized(win)) gtk_window_unmaximize(win);
    else gtk_window_maximize(win);
    return json();
  }
  if (cmd == "theme") {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return json(dark ? "dark" : "light");
  }
  if (cmd == "get_all_windows") {
    json labels = json::array();
    for (const auto& [label, w] : windows_) labels.push_back(label);
    return labels;
  }
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(win));
  if (cmd == "current_monitor")
    return gdk ? monitor_json(gdk_display_get_monitor_at_window(display, gdk)) : json();
  if (cmd == "primary_monitor") return monitor_json(gdk_display_get_primary_monitor(display));
  if (cmd == "available_monitors") {
    json list = json::array();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
      list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    return list;
  }
  return fail(not_supported_text(name));
}

Answer Host::webview_command(Window& caller, const std::string& cmd, const json& args) {
  const json& opts = options_of(args);
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(caller.window));
  const std::string name = fmt::format("plugin:webview|{}", cmd);

  if (cmd == "create_webview_window") {
    const std::string label = string_field(opts, "label");
    if (label.empty()) return fail("a window needs a label");
    if (windows_.contains(label)) return fail(fmt::format("a window with label `{}` already exists", label));
    const std::string url = string_field(opts, "url", "/");
    // Further windows show Korvel's own page only; other addresses belong in a child view or the browser.
    if (url.find("://") != std::string::npos && !is_page_url(url))
      return fail(fmt::format("a window can only show Korvel's page, not {}", url));
    const std::string path = is_page_url(url) ? url.substr(kPageOrigin.size()) : url;
    const int width = opts.contains("width") && opts["width"].is_number() ? opts["width"].get<int>() : 900;
    const int height = opts.contains("height") && opts["height"].is_number() ? opts["height"].get<int>() : 640;
    Window* w = open_window(label, string_field(opts, "title", std::string(kProductName)), width, height, path);
    if (!w) return fail("could not create the window");
    return json();
  }

  // Child views live in the caller's window unless another is named.
  Window* host_window = &caller;
  const std::string window_label = string_field(args, "windowLabel", string_field(opts, "windowLabel"));
  if (!window_label.empty()) {
    host_window = find_window(window_label);
    if (!host_window) return fail(fmt::format("window not found: {}", window_label));
  }
  if (cmd == "get_all_webviews") {
    json list = json::array();
    for (const auto& [label, w] : windows_) {
      list.push_back({{"windowLabel", label}, {"label", label}});
      for (const auto& [child, c] : w->children) list.push_back({{"windowLabel", label}, {"label", child}});
    }
    return list;
  }
  const std::string label = string_field(opts, "label", string_field(args, "label"));
  if (cmd == "create_webview") {
    if (label.empty()) return fail("a web view needs a label");
    if (host_window->children.contains(label) || windows_.contains(label))
      return fail(fmt::format("a web view with label `{}` already exists", label));
    auto child = std::make_unique<ChildView>();
    child->label = label;
    auto xy = read_pair(opts, "x", "y", 1);
    auto wh = read_pair(opts, "width", "height", 1);
    child->rect = {xy ? static_cast<int>(xy->first) : 0, xy ? static_cast<int>(xy->second) : 0,
                   wh ? static_cast<int>(wh->first) : 400, wh ? static_cast<int>(wh->second) : 300};
    // Its own content manager and no bridge: what it shows cannot reach a command.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    child->view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content, nullptr));
    g_object_unref(content);
    g_object_set_data(G_OBJECT(child->view), "korvel-child", child.get());
    gtk_overlay_add_overlay(host_window->overlay, GTK_WIDGET(child->view));
    gtk_widget_show(GTK_WIDGET(child->view));
    const std::string url = string_field(opts, "url", "about:blank");
    webkit_web_view_load_uri(child->view, url.c_str());
    host_window->children[label] = std::move(child);
    return json();
  }
  // The rest name an existing child view.
  ChildView* child = nullptr;
  for (const auto& [l, w] : windows_) {
    if (auto it = w->children.find(label); it != w->children.end()) {
      child = it->second.get();
      host_window = w.get();
      break;
    }
  }
  if (!child) return fail(fmt::format("web view not found: {}", label));
  GtkWidget* widget = GTK_WIDGET(child->view);
  if (cmd == "set_webview_position" || cmd == "set_webview_size") {
    const json& value = args.contains("value") ? args["value"] : args.contains("position") ? args["position"] : args["size"];
    const bool pos = cmd == "set_webview_position";
    auto pair = read_pair(value, pos ? "x" : "width", pos ? "y" : "height", scale);
    if (!pair) return fail(fmt::format("invalid args `value` for command `{}`", cmd));
    if (pos) {
      child->rect.x = static_cast<int>(pair->first);
      child->rect.y = static_cast<int>(pair->second);
    } else {
      child->rect.width = std::max(0, static_cast<int>(pair->first));
      child->rect.height = std::max(0, static_cast<int>(pair->second));
    }
    gtk_widget_queue_resize(GTK_WIDGET(host_window->overlay));
    return json();
  }
  if (cmd == "webview_position") return point_json(child->rect.x * scale, child->rect.y * scale);
  if (cmd == "webview_size") return size_json(child->rect.width * scale, child->rect.height * scale);
  if (cmd == "webview_show" || cmd == "webview_hide") {
    gtk_widget_set_visible(widget, cmd == "webview_show");
    return json();
  }
  if (cmd == "set_webview_focus") {
    gtk_widget_grab_focus(widget);
    return json();
  }
  if (cmd == "set_webview_zoom") {
    if (!args.contains("value") || !args["value"].is_number()) return fail("invalid args `value` for command `set_webview_zoom`");
    webkit_web_view_set_zoom_level(child->view, args["value"].get<double>());
    return json();
  }
  if (cmd == "webview_close") {
    gtk_widget_destroy(widget);
    host_window->children.erase(label);
    return json();
  }
  return fail(not_supported_text(name));
}

}  // namespace korvel::desktop
