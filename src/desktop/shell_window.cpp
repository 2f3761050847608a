// plugin:window|*: the calling window, or the one its `label` names. Sizes and positions are physical pixels.
#include <optional>

#include <fmt/format.h>

#include "desktop/gobject.hpp"
#include "desktop/host.hpp"
#include "desktop/shell_commands.hpp"

namespace korvel::desktop {
namespace {

// Both helpers emit the JSON shapes that every size and position answer in this file uses.
json size_json(int w, int h) { return {{"width", w}, {"height", h}}; }
json point_json(int x, int y) { return {{"x", x}, {"y", y}}; }

// A null monitor answers JSON null. GDK reports geometry and work area before scaling, so each
// value is multiplied by the monitor's scale factor: a 1920×1080 geometry at scale 2 is reported
// as 3840×2160. A monitor without a model string gets a null name.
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
          {"workArea",
           {{"position", point_json(work.x * s, work.y * s)}, {"size", size_json(work.width * s, work.height * s)}}},
          {"scaleFactor", s}};
}

// What a window command acts on.
struct Target {
  Window& window;
  GtkWindow* gtk;
  GdkWindow* gdk;
  // State is empty flags when the widget has no GdkWindow yet. is_minimized, is_fullscreen and
  // is_always_on_top then all report false.
  GdkWindowState state;
  // The widget's scale factor turns GTK's unscaled sizes and positions into physical pixels.
  int scale;
};

using WindowHandler = std::function<Answer(ShellCaller&, Target&, const Args&)>;

// Resolves the target before the command runs. A `label` of the wrong type fails with the argument
// error. An absent label means the calling window. A label naming no open window fails with
// "window not found".
ShellHandler on_target(WindowHandler fn) {
  return [fn = std::move(fn)](ShellCaller& caller, const Args& a) -> Answer {
    auto label = a.get<std::optional<std::string>>("label");
    if (!label) return fail(label.error());
    Window* window = &caller.window;
    if (*label) {
      window = caller.host.find_window(**label);
      if (!window) return fail(fmt::format("window not found: {}", **label));
    }
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window->window));
    // State and scale are read once here, so every handler sees the same snapshot for the whole
    // call.
    Target t{*window, window->window, gdk, gdk ? gdk_window_get_state(gdk) : GdkWindowState{},
             gtk_widget_get_scale_factor(GTK_WIDGET(window->window))};
    return fn(caller, t, a);
  };
}

// query answers with whatever its function returns. action answers JSON null after its function
// runs.
ShellHandler query(std::function<json(Target&)> fn) {
  return on_target([fn = std::move(fn)](ShellCaller&, Target& t, const Args&) -> Answer { return fn(t); });
}

ShellHandler action(std::function<void(Target&)> fn) {
  return on_target([fn = std::move(fn)](ShellCaller&, Target& t, const Args&) -> Answer {
    fn(t);
    return json();
  });
}

}  // namespace

// Every command is registered under the "window" group and resolves its target through on_target.
void add_window_commands(ShellCommands& table) {
  auto add = [&](std::string_view command, ShellHandler handler) { table.add("window", command, std::move(handler)); };

  add("set_focus", action([](Target& t) { gtk_window_present(t.gtk); }));
  add("unminimize", action([](Target& t) { gtk_window_deiconify(t.gtk); }));
  // As the title bar's close button: the first request of the main window goes to its page.
  add("close", action([](Target& t) { idle_with(t.gtk, [](gpointer w) { gtk_window_close(GTK_WINDOW(w)); }); }));
  // After the reply: the page's own view must not go away inside its message handler.
  add("destroy", action([](Target& t) { idle_with(t.gtk, [](gpointer w) { gtk_widget_destroy(GTK_WIDGET(w)); }); }));
  // `value` must be a bool; anything else fails before the window is touched.
  add("set_fullscreen", on_target([](ShellCaller&, Target& t, const Args& a) -> Answer {
        auto on = a.get<bool>("value");
        if (!on) return fail(on.error());
        if (*on) gtk_window_fullscreen(t.gtk);
        else gtk_window_unfullscreen(t.gtk);
        return json();
      }));
  add("internal_toggle_maximize", action([](Target& t) {
        // The choice follows the maximized state at the time of the call, so two calls in a row
        // return the window to where it began.
        if (gtk_window_is_maximized(t.gtk)) gtk_window_unmaximize(t.gtk);
        else gtk_window_maximize(t.gtk);
      }));

  add("inner_size", query([](Target& t) {
        int w = 0, h = 0;
        gtk_window_get_size(t.gtk, &w, &h);
        return size_json(w * t.scale, h * t.scale);
      }));
  // Frame extents include the decorations. Without a GdkWindow, the answer falls back to the inner
  // size.
  add("outer_size", query([](Target& t) {
        if (t.gdk) {
          GdkRectangle frame;
          gdk_window_get_frame_extents(t.gdk, &frame);
          return size_json(frame.width * t.scale, frame.height * t.scale);
        }
        int w = 0, h = 0;
        gtk_window_get_size(t.gtk, &w, &h);
        return size_json(w * t.scale, h * t.scale);
      }));
  // Both commands read gtk_window_get_position, so inner_position and outer_position answer the
  // same point.
  for (const char* command : {"inner_position", "outer_position"}) {
    add(command, query([](Target& t) {
          int x = 0, y = 0;
          gtk_window_get_position(t.gtk, &x, &y);
          return point_json(x * t.scale, y * t.scale);
        }));
  }
  add("scale_factor", query([](Target& t) { return json(t.scale); }));
  add("is_maximized", query([](Target& t) { return json(gtk_window_is_maximized(t.gtk) != 0); }));
  add("is_minimized", query([](Target& t) { return json((t.state & GDK_WINDOW_STATE_ICONIFIED) != 0); }));
  add("is_fullscreen", query([](Target& t) { return json((t.state & GDK_WINDOW_STATE_FULLSCREEN) != 0); }));
  add("is_focused", query([](Target& t) { return json(gtk_window_is_active(t.gtk) != 0); }));
  add("is_visible", query([](Target& t) { return json(gtk_widget_get_visible(GTK_WIDGET(t.gtk)) != 0); }));
  add("is_resizable", query([](Target& t) { return json(gtk_window_get_resizable(t.gtk) != 0); }));
  add("is_decorated", query([](Target& t) { return json(gtk_window_get_decorated(t.gtk) != 0); }));
  add("is_always_on_top", query([](Target& t) { return json((t.state & GDK_WINDOW_STATE_ABOVE) != 0); }));
  // These four answer true for every window, whatever its settings.
  for (const char* command : {"is_closable", "is_enabled", "is_maximizable", "is_minimizable"})
    add(command, query([](Target&) { return json(true); }));
  add("title", query([](Target& t) {
        const char* title = gtk_window_get_title(t.gtk);
        // A window without a title answers an empty string rather than null.
        return json(title ? title : "");
      }));
  // Reads only the default GTK settings' prefer-dark flag; the target window plays no part.
  add("theme", query([](Target&) {
        gboolean dark = FALSE;
        g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
        return json(dark ? "dark" : "light");
      }));
  // The target is still resolved, so an unknown `label` fails here even though the answer never
  // uses it.
  add("get_all_windows", on_target([](ShellCaller& caller, Target&, const Args&) -> Answer {
        json labels = json::array();
        for (const auto& [label, w] : caller.host.windows()) labels.push_back(label);
        return labels;
      }));
  add("current_monitor", query([](Target& t) {
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(t.gtk));
        // Without a GdkWindow there is no monitor to look up, and the answer is null.
        return t.gdk ? monitor_json(gdk_display_get_monitor_at_window(display, t.gdk)) : json();
      }));
  add("primary_monitor", query([](Target& t) {
        return monitor_json(gdk_display_get_primary_monitor(gtk_widget_get_display(GTK_WIDGET(t.gtk))));
      }));
  // One entry per monitor of the window's display, each in the same form as current_monitor.
  add("available_monitors", query([](Target& t) {
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(t.gtk));
        json list = json::array();
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
          list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
        return list;
      }));
}

}  // namespace korvel::desktop
