#pragma once
// The GTK side of the desktop program: the application, its windows, the page's scheme and the bridge.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "core/core.hpp"
#include "desktop/gobject.hpp"
#include "desktop/page_sink.hpp"
#include "desktop/shell_rules.hpp"

namespace korvel::desktop {

struct HostOptions {
  std::string application_id{kIdentifier};
  bool automation = false;  // WebDriver may drive the main view (tests only)
  bool unique = true;
};

class Host;

// A web view laid over a window (browser cards, the browser panel). Its page gets no bridge.
struct ChildView {
  std::string label;
  WebKitWebView* view = nullptr;
  GdkRectangle rect{0, 0, 0, 0};
};

// One top-level window. Owned by Host; ends with the GTK window's "destroy".
struct Window {
  Host* host = nullptr;
  std::string label;
  GtkWindow* window = nullptr;
  GtkOverlay* overlay = nullptr;
  WebKitWebView* view = nullptr;
  bool bridged = false;        // Korvel's page with the bridge: "main" and "popout-*"
  bool close_held = false;     // the first close request went to the page
  guint close_timer = 0;
  std::shared_ptr<PageSink> sink;
  std::map<std::string, std::unique_ptr<ChildView>> children;
  // Native drag and drop: the paths of the drag over the view, and whether the page was told it entered.
  std::vector<std::string> drag_paths;
  bool drag_inside = false;
  guint drag_leave_timer = 0;
  bool first_load_done = false;  // start-up milestones are logged for the first page only
};

class Host {
 public:
  explicit Host(HostOptions options);
  ~Host();
  int run(int argc, char** argv);

  Core& core() { return *core_; }
  Window* find_window(const std::string& label);
  Window* open_window(const std::string& label, const std::string& title, int width, int height,
                      const std::string& url);
  void forget_window(Window* window);

  const std::map<std::string, std::unique_ptr<Window>>& windows() const { return windows_; }
  int next_listener_id() { return next_listener_id_++; }

  const std::optional<std::string>& current_url() const { return current_url_; }
  bool automation() const { return options_.automation; }
  WebKitWebContext* context() { return context_.get(); }
  // Child web views (browser tabs and cards): ephemeral, apart from the page's cookies and storage, and
  // without downloads. Made at the first use.
  WebKitWebContext* child_context();

 private:
  static void on_startup(GApplication* app, gpointer self);
  static int on_command_line(GApplication* app, GApplicationCommandLine* line, gpointer self);
  static void on_shutdown(GApplication* app, gpointer self);
  void start_primary();
  void second_launch(const std::vector<std::string>& args);
  void register_scheme();
  std::string socket_path() const;
  bool hand_over_by_socket(const std::vector<std::string>& args);
  void listen_on_socket();

  HostOptions options_;
  GObjectPtr<GtkApplication> app_;
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitWebContext> child_context_;
  std::unique_ptr<Core> core_;
  std::map<std::string, std::unique_ptr<Window>> windows_;
  std::optional<std::string> current_url_;
  int next_listener_id_ = 1;
  GObjectPtr<GSocketService> socket_service_;  // the hand-over socket, only when there is no session bus
  bool socket_listening_ = false;
};

}  // namespace korvel::desktop
