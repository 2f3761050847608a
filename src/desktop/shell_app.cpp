// plugin:app|*, plugin:deep-link|*, plugin:event|*, plugin:opener|* and plugin:path|*.
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "bridge/events.hpp"
#include "bridge/wire.hpp"
#include "desktop/gobject.hpp"
#include "desktop/host.hpp"
#include "desktop/shell_commands.hpp"
#include "desktop/shell_rules.hpp"

namespace korvel::desktop {
namespace {

namespace fs = std::filesystem;

ShellHandler constant(json value) {
  return [value = std::move(value)](ShellCaller&, const Args&) -> Answer { return value; };
}

// emit_to's target: a window label, or {label}.
Result<std::string> read_target(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (!v.is_object()) return fail(json_text::invalid_type(v, "a window label"));
  return Args::fields(v).get<std::string>("label");
}

}  // namespace

void add_app_commands(ShellCommands& table) {
  table.add("app", "version", constant(json(version())));
  table.add("app", "identifier", constant(json(kIdentifier)));
  table.add("app", "supports_multiple_windows", constant(json(true)));
  table.add("app", "bundle_type", constant(json()));
  table.add("app", "tauri_version", [](ShellCaller&, const Args&) -> Answer {
    return json(fmt::format("webkitgtk {}.{}.{}", webkit_get_major_version(), webkit_get_minor_version(),
                            webkit_get_micro_version()));
  });
  table.add("app", "register_listener", constant(json()));
  table.add("app", "remove_listener", constant(json()));

  table.add("deep-link", "get_current", [](ShellCaller& caller, const Args&) -> Answer {
    const auto& url = caller.host.current_url();
    return url ? json::array({*url}) : json();
  });

  table.add("event", "emit", [](ShellCaller& caller, const Args& a) -> Answer {
    auto args = a.all<std::string, std::optional<json>>({"event", "payload"});
    if (!args) return fail(args.error());
    auto& [event, payload] = *args;
    if (!caller.host.core().events().emit(event, payload.value_or(json())))
      return fail(std::string(kInvalidEventNameText));
    return json();
  });
  // A target names a window by label; its page alone receives the event.
  table.add("event", "emit_to", [](ShellCaller& caller, const Args& a) -> Answer {
    auto args = a.all<std::string, std::optional<json>>({"event", "payload"});
    if (!args) return fail(args.error());
    auto& [event, payload] = *args;
    auto target = a.record("target", read_target);
    if (!target) return fail(target.error());
    if (!is_valid_event_name(event)) return fail(std::string(kInvalidEventNameText));
    if (Window* w = caller.host.find_window(*target); w && w->bridged)
      w->sink->post_local(event, wire::dump(payload.value_or(json())));
    return json();
  });
  // Every bridged page already receives every event; a listener id keeps the page's helpers content.
  table.add("event", "listen", [](ShellCaller& caller, const Args&) -> Answer {
    return json(caller.host.next_listener_id());
  });
  table.add("event", "unlisten", constant(json()));

  table.add("opener", "open_url", [](ShellCaller&, const Args& a) -> Answer {
    auto url = a.get<std::string>("url");
    if (!url) return fail(url.error());
    if (!opens_externally(*url)) return fail(fmt::format("Not allowed to open url {}", *url));
    std::string error;
    if (!launch_uri(*url, &error)) return fail(fmt::format("Failed to open url: {}", error));
    return json();
  });
  table.add("opener", "reveal_item_in_dir", [](ShellCaller&, const Args& a) -> Answer {
    auto args = a.all<std::optional<std::string>, std::optional<std::vector<std::string>>>({"path", "paths"});
    if (!args) return fail(args.error());
    auto& [one, many] = *args;
    std::string path = one.value_or("");
    if (path.empty() && many && !many->empty()) path = many->front();
    std::error_code ec;
    if (path.empty() || !fs::exists(path, ec)) return fail(fmt::format("Path does not exist: {}", path));
    const fs::path dir = fs::is_directory(path, ec) ? fs::path(path) : fs::path(path).parent_path();
    GCharPtr uri(g_filename_to_uri(dir.c_str(), nullptr, nullptr));
    std::string error;
    if (!uri || !launch_uri(uri.get(), &error)) return fail(fmt::format("Failed to reveal path: {}", error));
    return json();
  });

  for (const char* command :
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}) {
    table.add("path", command, [command](ShellCaller&, const Args& a) -> Answer { return path_command(command, a); });
  }
}

}  // namespace korvel::desktop
