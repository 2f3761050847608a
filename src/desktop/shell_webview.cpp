// plugin:webview|*: child web views laid over a window (no bridge in them), and further windows on Korvel's
// own page.
#include <algorithm>
#include <optional>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "desktop/gobject.hpp"
#include "desktop/host.hpp"
#include "desktop/shell_commands.hpp"
#include "desktop/shell_rules.hpp"

namespace korvel::desktop {
namespace {

struct Pair {
  double a = 0;
  double b = 0;
};

// Positions and sizes from the page: {x,y}, {"Logical":{x,y}}, {"Physical":{x,y}} (device pixels) or
// {"type":"Logical"|"Physical","data":{x,y}}; the result is in logical pixels.
Result<Pair> read_pair(const json& v, const char* a, const char* b, int scale, std::string_view expected) {
  if (!v.is_object()) return fail(json_text::invalid_type(v, expected));
  const json* inner = &v;
  double divide = 1;
  std::string kind;
  if (auto type = v.find("type"); type != v.end()) {
    if (!type->is_string()) return fail(json_text::invalid_type(*type, "Logical or Physical"));
    kind = type->get<std::string>();
    auto data = v.find("data");
    if (data == v.end()) return fail(json_text::missing_field("data"));
    inner = &*data;
  } else if (auto logical = v.find("Logical"); logical != v.end()) {
    kind = "Logical";
    inner = &*logical;
  } else if (auto physical = v.find("Physical"); physical != v.end()) {
    kind = "Physical";
    inner = &*physical;
  }
  if (kind == "Physical") divide = scale;
  else if (!kind.empty() && kind != "Logical") return fail(json_text::invalid_value(json(kind), "Logical or Physical"));
  if (!inner->is_object()) return fail(json_text::invalid_type(*inner, expected));
  auto values = Args::fields(*inner).all<double, double>({a, b});
  if (!values) return fail(values.error());
  return Pair{std::get<0>(*values) / divide, std::get<1>(*values) / divide};
}

struct ViewOptions {
  std::string label;
  std::optional<std::string> url;
  std::optional<std::string> title;
  std::optional<std::string> window_label;
  std::optional<double> x, y, width, height;
};

Result<ViewOptions> read_view_options(const json& v) {
  if (!v.is_object()) return fail(json_text::invalid_type(v, "struct WebviewOptions"));
  auto r = Args::fields(v).all<std::string, std::optional<std::string>, std::optional<std::string>,
                               std::optional<std::string>, std::optional<double>, std::optional<double>,
                               std::optional<double>, std::optional<double>>(
      {"label", "url", "title", "windowLabel", "x", "y", "width", "height"});
  if (!r) return fail(r.error());
  auto& [label, url, title, window_label, x, y, width, height] = *r;
  return ViewOptions{std::move(label), std::move(url), std::move(title), std::move(window_label), x, y, width, height};
}

// The child view named by `label`, in whichever window holds it.
std::pair<ChildView*, Window*> find_child(Host& host, const std::string& label) {
  for (const auto& [_, w] : host.windows())
    if (auto it = w->children.find(label); it != w->children.end()) return {it->second.get(), w.get()};
  return {nullptr, nullptr};
}

// A tab may go anywhere on the web, never to Korvel's own page or a local file, and may not download: a
// response the view cannot show is refused instead of saved.
gboolean on_child_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (webkit_response_policy_decision_is_mime_type_supported(response)) return FALSE;
    spdlog::info("refused a download in a browser view: {}",
                 webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response)));
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && child_view_may_load(uri)) return FALSE;
  spdlog::info("refused navigation of a browser view to {}", uri ? uri : "");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

using ChildHandler = std::function<Answer(ShellCaller&, ChildView&, Window&, const Args&)>;

ShellHandler on_child(ChildHandler fn) {
  return [fn = std::move(fn)](ShellCaller& caller, const Args& a) -> Answer {
    auto label = a.get<std::string>("label");
    if (!label) return fail(label.error());
    auto [child, window] = find_child(caller.host, *label);
    if (!child) return fail(fmt::format("web view not found: {}", *label));
    return fn(caller, *child, *window, a);
  };
}

// set_webview_position / set_webview_size: the value under `value` (or `position` / `size`). Arguments are
// read before the view is looked up, so a malformed call answers the same whatever views exist.
ShellHandler place(bool position) {
  return [position](ShellCaller& caller, const Args& a) -> Answer {
    auto label = a.get<std::string>("label");
    if (!label) return fail(label.error());
    const char* key = "value";
    for (const char* k : {"value", "position", "size"})
      if (a.object().is_object() && a.object().contains(k)) {
        key = k;
        break;
      }
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(caller.window.window));
    auto pair = a.record(key, [&](const json& v) {
      return position ? read_pair(v, "x", "y", scale, "a position") : read_pair(v, "width", "height", scale, "a size");
    });
    if (!pair) return fail(pair.error());
    auto [child, window] = find_child(caller.host, *label);
    if (!child) return fail(fmt::format("web view not found: {}", *label));
    if (position) {
      child->rect.x = static_cast<int>(pair->a);
      child->rect.y = static_cast<int>(pair->b);
    } else {
      child->rect.width = std::max(0, static_cast<int>(pair->a));
      child->rect.height = std::max(0, static_cast<int>(pair->b));
    }
    gtk_widget_queue_resize(GTK_WIDGET(window->overlay));
    return json();
  };
}

}  // namespace

void add_webview_commands(ShellCommands& table) {
  auto add = [&](std::string_view command, ShellHandler handler) { table.add("webview", command, std::move(handler)); };

  add("create_webview_window", [](ShellCaller& caller, const Args& a) -> Answer {
    auto options = a.record("options", read_view_options);
    if (!options) return fail(options.error());
    if (options->label.empty()) return fail("a window needs a label");
    if (caller.host.find_window(options->label))
      return fail(fmt::format("a window with label `{}` already exists", options->label));
    const std::string url = options->url.value_or("/");
    // Further windows show Korvel's own page only; other addresses belong in a child view or the browser.
    if (url.find("://") != std::string::npos && !is_page_url(url))
      return fail(fmt::format("a window can only show Korvel's page, not {}", url));
    const std::string path = is_page_url(url) ? url.substr(kPageOrigin.size()) : url;
    Window* w = caller.host.open_window(options->label, options->title.value_or(std::string(kProductName)),
                                        static_cast<int>(options->width.value_or(900)),
                                        static_cast<int>(options->height.value_or(640)), path);
    if (!w) return fail("could not create the window");
    return json();
  });

  // Child views live in the caller's window unless another is named.
  add("create_webview", [](ShellCaller& caller, const Args& a) -> Answer {
    auto options = a.record("options", read_view_options);
    if (!options) return fail(options.error());
    auto window_label = a.get<std::optional<std::string>>("windowLabel");
    if (!window_label) return fail(window_label.error());
    Window* host_window = &caller.window;
    if (auto named = *window_label ? *window_label : options->window_label) {
      host_window = caller.host.find_window(*named);
      if (!host_window) return fail(fmt::format("window not found: {}", *named));
    }
    const std::string& label = options->label;
    if (label.empty()) return fail("a web view needs a label");
    if (host_window->children.contains(label) || caller.host.find_window(label) || find_child(caller.host, label).first)
      return fail(fmt::format("a web view with label `{}` already exists", label));
    auto child = std::make_unique<ChildView>();
    child->label = label;
    child->rect = {static_cast<int>(options->x.value_or(0)), static_cast<int>(options->y.value_or(0)),
                   static_cast<int>(options->width.value_or(400)), static_cast<int>(options->height.value_or(300))};
    // Its own content manager and no bridge: what it shows cannot reach a command.
    auto content = adopt(webkit_user_content_manager_new());
    const std::string url = options->url.value_or("about:blank");
    if (!child_view_may_load(url)) return fail(fmt::format("a browser view cannot open {}", url));
    child->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", caller.host.child_context(),
                                               "user-content-manager", content.get(), nullptr));
    g_signal_connect(child->view, "decide-policy", G_CALLBACK(on_child_decide_policy), nullptr);
    g_object_set_data(G_OBJECT(child->view), "korvel-child", child.get());
    gtk_overlay_add_overlay(host_window->overlay, GTK_WIDGET(child->view));
    gtk_widget_show(GTK_WIDGET(child->view));
    webkit_web_view_load_uri(child->view, url.c_str());
    host_window->children[label] = std::move(child);
    return json();
  });

  add("get_all_webviews", [](ShellCaller& caller, const Args&) -> Answer {
    json list = json::array();
    for (const auto& [label, w] : caller.host.windows()) {
      list.push_back({{"windowLabel", label}, {"label", label}});
      for (const auto& [child, c] : w->children) list.push_back({{"windowLabel", label}, {"label", child}});
    }
    return list;
  });

  add("set_webview_position", place(true));
  add("set_webview_size", place(false));
  add("webview_position", on_child([](ShellCaller& caller, ChildView& child, Window&, const Args&) -> Answer {
        const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(caller.window.window));
        return json{{"x", child.rect.x * scale}, {"y", child.rect.y * scale}};
      }));
  add("webview_size", on_child([](ShellCaller& caller, ChildView& child, Window&, const Args&) -> Answer {
        const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(caller.window.window));
        return json{{"width", child.rect.width * scale}, {"height", child.rect.height * scale}};
      }));
  for (const bool show : {true, false}) {
    add(show ? "webview_show" : "webview_hide", on_child([show](ShellCaller&, ChildView& child, Window&, const Args&) -> Answer {
          gtk_widget_set_visible(GTK_WIDGET(child.view), show);
          return json();
        }));
  }
  add("set_webview_focus", on_child([](ShellCaller&, ChildView& child, Window&, const Args&) -> Answer {
        gtk_widget_grab_focus(GTK_WIDGET(child.view));
        return json();
      }));
  add("set_webview_zoom", [](ShellCaller& caller, const Args& a) -> Answer {
    auto args = a.all<std::string, double>({"label", "value"});
    if (!args) return fail(args.error());
    auto [child, _] = find_child(caller.host, std::get<0>(*args));
    if (!child) return fail(fmt::format("web view not found: {}", std::get<0>(*args)));
    webkit_web_view_set_zoom_level(child->view, std::get<1>(*args));
    return json();
  });
  add("webview_close", on_child([](ShellCaller&, ChildView& child, Window& window, const Args&) -> Answer {
        const std::string label = child.label;  // the record goes with the erase below
        gtk_widget_destroy(GTK_WIDGET(child.view));
        window.children.erase(label);
        return json();
      }));
}

}  // namespace korvel::desktop
