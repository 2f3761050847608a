// Windows: opening and forgetting them, their signals (links, drops, loads) and the close protocol (the
// main window's page is asked first and saves; a page that never closes the window is overruled).
#include <cmath>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "bridge/wire.hpp"
#include "desktop/gobject.hpp"
#include "desktop/host_internal.hpp"

namespace korvel::desktop {
namespace {

// The minimum size is applied only to the main window. The fallback gives the page six seconds to
// close the main window itself.
constexpr int kMinWidth = 880;
constexpr int kMinHeight = 560;
constexpr guint kCloseFallbackMs = 6000;

// --- window signal handlers -------------------------------------------------------------------------------

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  // Response (content) decisions are left to WebKit's default handling.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  // In-view navigation is allowed only to the page's own URLs and about:blank. A new-window
  // request never passes here.
  if (!new_window && (is_page_url(uri) || uri == "about:blank")) return FALSE;
  // Links leave for the system's browser when they ask for a new window (target _blank) or Ctrl or Shift is
  // held; everything else that would take the view away from Korvel's page is refused.
  const guint mods = webkit_navigation_action_get_modifiers(action);
  const bool link = webkit_navigation_action_is_user_gesture(action) || new_window;
  // Example: a Ctrl-click on an external link opens the system browser; a plain click on the same
  // link is refused and the view stays put.
  if (link && opens_externally(uri) && (new_window || (mods & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)))) {
    std::string error;
    if (!launch_uri(uri, &error)) spdlog::warn("could not open {}: {}", uri, error);
  } else {
    spdlog::info("refused navigation of Korvel's page to {}", uri);
  }
  // Every decision that gets this far is ignored. Returning TRUE stops any further handling.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// window.open and target _blank: never a new view; the policy handler above has already decided.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Places an overlay child at the rectangle stored in its ChildView. Without that data, returning
// FALSE leaves placement to GtkOverlay.
gboolean on_child_position(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation, gpointer) {
  auto* child = static_cast<ChildView*>(g_object_get_data(G_OBJECT(widget), "korvel-child"));
  if (!child) return FALSE;
  *allocation = child->rect;
  return TRUE;
}

// Coordinates are scaled to device pixels and rounded: x = 10.4 at scale 2 gives 21. Every event
// carries the current drag's paths.
std::string drag_payload(Window& w, const char* type, double x, double y) {
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.view));
  json out = json::object();
  out["type"] = type;
  out["paths"] = w.drag_paths;
  out["position"] = {{"x", std::lround(x * scale)}, {"y", std::lround(y * scale)}};
  return wire::dump(out);
}

// Only URIs that convert to local file names are kept. If none do, the drag state is left as it
// was and nothing is posted.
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
  // "enter" is posted once per drag: on the first data that yields file paths.
  if (!w.drag_inside) {
    w.drag_inside = true;
    w.sink->post_local("korvel://drag-drop", drag_payload(w, "enter", x, y));
  }
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer self) {
  auto& w = *static_cast<Window*>(self);
  // Motion means the pointer is still over the view, so a pending leave is cancelled.
  if (w.drag_leave_timer) {
    g_source_remove(w.drag_leave_timer);
    w.drag_leave_timer = 0;
  }
  // "over" is posted only after an "enter".
  if (w.drag_inside) w.sink->post_local("korvel://drag-drop", drag_payload(w, "over", x, y));
  return FALSE;  // WebKit goes on with its own handling
}

void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer self) {
  auto& w = *static_cast<Window*>(self);
  // GTK sends a leave right before every drop; only a leave with no drop after it is one.
  if (w.drag_leave_timer) g_source_remove(w.drag_leave_timer);
  // The leave is acted on only if 100 ms pass with no drop or motion cancelling the timer. The
  // leave event carries position 0,0 and resets the drag state.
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
  // The drop cancels the pending leave that GTK sent just before it.
  if (w.drag_leave_timer) {
    g_source_remove(w.drag_leave_timer);
    w.drag_leave_timer = 0;
  }
  // "drop" is posted only when file paths were received; the state is reset either way.
  if (!w.drag_paths.empty()) w.sink->post_local("korvel://drag-drop", drag_payload(w, "drop", x, y));
  w.drag_inside = false;
  w.drag_paths.clear();
  return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto& w = *static_cast<Window*>(self);
  spdlog::debug("close request for window {}", w.label);
  // Returning FALSE lets GTK go on and destroy the window. Only the first close request of the
  // bridged main window is held, so a second request while one is held goes through.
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

// forget_window erases the record, which frees *w; nothing may use the Window after this call.
void on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<Window*>(self);
  w->host->forget_window(w);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto& w = *static_cast<Window*>(self);
  // A new page starts without flow control; the old page's held output is given back.
  if (event == WEBKIT_LOAD_COMMITTED) w.sink->reset_page();
  if (w.label == "main" && !w.first_load_done) {
    static constexpr const char* kEvents[] = {"page load started", "page load redirected", "page load committed",
                                              "page load finished"};
    // kEvents is indexed by the WebKitLoadEvent value, from started to finished. Marks are
    // recorded only until the main window's first load finishes.
    startup_mark(kEvents[event]);
    w.first_load_done = event == WEBKIT_LOAD_FINISHED;
  }
  if (event == WEBKIT_LOAD_FINISHED) spdlog::info("window {}: page loaded", w.label);
}

// When the web process ends, its page's flow control is reset. Returning FALSE lets other handlers
// run.
gboolean on_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
  static_cast<Window*>(self)->sink->reset_page();
  return FALSE;
}

// The page's own close request destroys the GTK window, which leads to on_destroy and
// forget_window.
void on_view_close(WebKitWebView*, gpointer self) {
  spdlog::debug("the view of window {} asked to close", static_cast<Window*>(self)->label);
  gtk_widget_destroy(GTK_WIDGET(static_cast<Window*>(self)->window));
}

}  // namespace

// Returns null for an unknown label; the pointer stays owned by windows_.
Window* Host::find_window(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

// The bridge is installed into the content manager before the view is created from it. The sink
// exists before any signal is connected, because the handlers post through it. The record is
// stored before the page load starts.
Window* Host::open_window(const std::string& label, const std::string& title, int width, int height,
                          const std::string& url) {
  auto owned = std::make_unique<Window>();
  Window& w = *owned;
  w.host = this;
  w.label = label;
  // Only windows whose label is granted get the bridge, the event subscription and the held close.
  w.bridged = window_label_granted(label);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (w.bridged) install_bridge(content, w);
  // Under test automation the pop-outs are driven too (further window handles).
  const bool automated = options_.automation && w.bridged;
  w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager",
                                        content, "is-controlled-by-automation", automated, nullptr));
  g_object_unref(content);
  if (label == "main") startup_mark("web view created");
  WebKitSettings* settings = webkit_web_view_get_settings(w.view);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);

  w.window = GTK_WINDOW(gtk_application_window_new(app_.get()));
  gtk_window_set_title(w.window, title.c_str());
  gtk_window_set_default_size(w.window, width, height);
  GdkGeometry hints{};
  hints.min_width = kMinWidth;
  hints.min_height = kMinHeight;
  // Windows other than main get no minimum size and open centred instead.
  if (label == "main") gtk_window_set_geometry_hints(w.window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  else gtk_window_set_position(w.window, GTK_WIN_POS_CENTER);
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
  // The URL is joined to kPageOrigin with exactly one slash: "index.html" and "/index.html" both
  // give the origin followed by "/index.html".
  webkit_web_view_load_uri(w.view, fmt::format("{}{}", kPageOrigin, url.starts_with('/') ? url : "/" + url).c_str());
  gtk_widget_show_all(GTK_WIDGET(w.window));
  if (label == "main") startup_mark("main window shown, its page requested");
  return &w;
}

// Timers are removed first so their callbacks never run on the freed record. The sink is
// unsubscribed and closed so no more output reaches the page. Children lose their back-pointers so
// on_child_position falls back to the default. Erasing the map entry frees *w, so it must come
// last.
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

}  // namespace korvel::desktop
