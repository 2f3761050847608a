#pragma once
// Decisions of the desktop program that need no toolkit: the access list of the built-in shell commands, the
// identity, the scheme registration files, the path service and which addresses leave for the system's
// handlers. Kept apart from the GTK code so each has a table test.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "base/version.hpp"
#include "bridge/args.hpp"

namespace korvel::desktop {

using json = nlohmann::ordered_json;

inline constexpr std::string_view kProductName = "Korvel";
inline constexpr std::string_view kIdentifier = "ai.korvel.app";
inline constexpr std::string_view kDeepLinkScheme = "korvel";
// The page's own scheme. Not "korvel": a deep link must never be able to load the app inside a view.
inline constexpr std::string_view kPageScheme = "korvel-app";
inline constexpr std::string_view kPageOrigin = "korvel-app://localhost";
inline constexpr std::string_view kStartFailureText = "error while running Korvel";

// "plugin:window|set_focus" -> {"window", "set_focus"}; null for the program's own commands.
struct PluginCommand {
  std::string service;
  std::string command;
};
std::optional<PluginCommand> parse_plugin_command(std::string_view name);

// Windows whose page may use the bridge, and the granted built-in commands: exactly those registered
// (shell_commands.cpp).
bool window_label_granted(std::string_view label);
bool command_granted(const PluginCommand& command);
// "Command plugin:window|set_title not allowed by ACL"
std::string acl_refusal_text(std::string_view name);

bool is_deep_link(std::string_view url);
// http, https, mailto and tel: the addresses the opener hands to the system.
bool opens_externally(std::string_view url);
bool is_page_url(std::string_view url);
// What a child web view (a browser tab or card) may load: anything but Korvel's own page and local files.
bool child_view_may_load(std::string_view url);

// The .desktop entry registering the program for korvel: URLs. `program` goes unquoted unless it holds a
// character the Exec key reserves (Debian's xdg-open mishandles a quoted path).
std::string exec_field(std::string_view program);
std::string scheme_desktop_entry(std::string_view program);
// The program a desktop entry's [Desktop Entry] group runs: the first word of its Exec key, unquoted; nothing
// when there is none. With scheme_desktop_entry it tells an entry a start wrote from any other.
std::optional<std::string> exec_program(std::string_view entry);
// mimeapps.list with this program made the default handler of x-scheme-handler/korvel; other entries kept.
std::string with_default_handler(std::string_view mimeapps, std::string_view desktop_id);

// The start time field of a /proc/PID/stat line (clock ticks after boot), or nothing for another text. The
// program's name may hold spaces and parentheses, so the fields are counted from the last ')'.
std::optional<unsigned long long> stat_start_ticks(std::string_view stat_line);

// The updater's settings: deployment values compiled in, checked at start, never used to fetch anything in
// this version. The endpoint is an https address ending in releases/latest/download/latest.json; the key is
// the 152-character base64 text of a two-line minisign public key file.
struct UpdaterSettings {
  std::string endpoint;
  std::string public_key;
};
Result<void> check_updater_settings(const UpdaterSettings& settings);

// The path service, its arguments read with the command reader's texts. The JSON form reads a bare record
// (the reader's messages without a command name).
Result<json> path_command(std::string_view command, const Args& args);
Result<json> path_command(std::string_view command, const json& args);

}  // namespace korvel::desktop
