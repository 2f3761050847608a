#include "desktop/shell_rules.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <fmt/format.h>

#include "base/base64.hpp"
#include "base/user_dirs.hpp"

namespace korvel::desktop {
namespace {

namespace fs = std::filesystem;

bool has_scheme(std::string_view url, std::string_view scheme) {
  if (url.size() <= scheme.size() || url[scheme.size()] != ':') return false;
  return std::equal(scheme.begin(), scheme.end(), url.begin(),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// Lexical: "a/./b/../c" -> "a/c", no trailing separator, "." for nothing.
std::string normalized(const std::string& path) {
  if (path.empty()) return ".";
  std::string out = fs::path(path).lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out.empty() ? "." : out;
}

std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v == '/' ? std::string(v) : fallback;
}

Result<std::string> base_directory(int id) {
  const std::string home = user_dirs::home().value_or("/").string();
  const auto xdg = [&](user_dirs::Xdg which, const char* under_home) {
    return user_dirs::xdg(which).value_or(fs::path(home) / under_home).string();
  };
  const std::string data = xdg(user_dirs::Xdg::data, ".local/share");
  const std::string config = xdg(user_dirs::Xdg::config, ".config");
  const std::string cache = xdg(user_dirs::Xdg::cache, ".cache");
  const std::string state = xdg(user_dirs::Xdg::state, ".local/state");
  const std::string id_dir(kIdentifier);
  // The numbering of the page's path helpers.
  switch (id) {
    case 2: return cache;
    case 3: return config;
    case 4: case 5: return data;
    case 12: return env_or("TMPDIR", "/tmp");
    case 13: return config + "/" + id_dir;
    case 14: case 15: return data + "/" + id_dir;
    case 16: return cache + "/" + id_dir;
    case 17: return state + "/" + id_dir + "/logs";
    case 18: return home + "/Desktop";
    case 21: return home;
    default: return fail("unknown path");
  }
}

}  // namespace

std::optional<PluginCommand> parse_plugin_command(std::string_view name) {
  constexpr std::string_view prefix = "plugin:";
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  const auto bar = name.find('|');
  if (bar == std::string_view::npos) return PluginCommand{std::string(name), ""};
  return PluginCommand{std::string(name.substr(0, bar)), std::string(name.substr(bar + 1))};
}

bool window_label_granted(std::string_view label) {
  return label == "main" || label.starts_with("popout-");  // the glob "popout-*"
}

std::string acl_refusal_text(std::string_view name) { return fmt::format("Command {} not allowed by ACL", name); }

bool is_deep_link(std::string_view url) { return has_scheme(url, kDeepLinkScheme); }

bool opens_externally(std::string_view url) {
  for (std::string_view s : {"http", "https", "mailto", "tel"})
    if (has_scheme(url, s)) return true;
  return false;
}

bool is_page_url(std::string_view url) {
  if (!url.starts_with(kPageOrigin)) return false;
  const auto rest = url.substr(kPageOrigin.size());
  return rest.empty() || rest.front() == '/';
}

bool child_view_may_load(std::string_view url) {
  return !has_scheme(url, kPageScheme) && !has_scheme(url, "file");
}

std::string exec_field(std::string_view program) {
  // Characters the Desktop Entry format reserves in Exec arguments.
  constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`=%";
  if (program.find_first_of(reserved) == std::string_view::npos) return std::string(program);
  std::string out = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  out += '"';
  return out;
}

std::string scheme_desktop_entry(std::string_view program) {
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name={}\n"
      "Exec={} %u\n"
      "Icon={}\n"
      "Terminal=false\n"
      "NoDisplay=true\n"
      "StartupWMClass={}\n"
      "MimeType=x-scheme-handler/{};\n",
      kProductName, exec_field(program), kIdentifier, kIdentifier, kDeepLinkScheme);
}

std::optional<std::string> exec_program(std::string_view entry) {
  std::istringstream in{std::string(entry)};
  bool in_entry_group = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("[")) {
      in_entry_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_entry_group || !line.starts_with("Exec=")) continue;
    const std::string_view value = std::string_view(line).substr(5);
    std::string program;
    if (value.starts_with('"')) {
      // Inside quotes a backslash escapes ", `, $ and itself; %% is a literal % everywhere.
      for (std::size_t i = 1; i < value.size(); ++i) {
        char c = value[i];
        if (c == '"') return program;
        if (c == '\\' && i + 1 < value.size()) c = value[++i];
        else if (c == '%' && i + 1 < value.size() && value[i + 1] == '%') ++i;
        program += c;
      }
      return std::nullopt;  // no closing quote
    }
    for (std::size_t i = 0; i < value.size() && value[i] != ' ' && value[i] != '\t'; ++i) {
      if (value[i] == '%' && i + 1 < value.size() && value[i + 1] == '%') ++i;
      program += value[i];
    }
    if (program.empty()) return std::nullopt;
    return program;
  }
  return std::nullopt;
}

std::string with_default_handler(std::string_view mimeapps, std::string_view desktop_id) {
  const std::string key = fmt::format("x-scheme-handler/{}", kDeepLinkScheme);
  const std::array<std::pair<std::string, std::string>, 2> wanted{{
      {"[Default Applications]", fmt::format("{}={}", key, desktop_id)},
      {"[Added Associations]", fmt::format("{}={};", key, desktop_id)},
  }};
  std::vector<std::string> lines;
  std::istringstream in{std::string(mimeapps)};
  for (std::string line; std::getline(in, line);) lines.push_back(line);

  for (const auto& [section, entry] : wanted) {
    auto head = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l == section; });
    if (head == lines.end()) {
      if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
      lines.push_back(section);
      lines.push_back(entry);
      continue;
    }
    auto it = head + 1;
    bool done = false;
    for (; it != lines.end() && !(it->starts_with("[")); ++it) {
      if (it->starts_with(key + "=")) {
        *it = entry;
        done = true;
        break;
      }
    }
    if (!done) lines.insert(head + 1, entry);
  }
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

std::optional<unsigned long long> stat_start_ticks(std::string_view stat_line) {
  const auto close = stat_line.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  // After the name: state is field 3, the start time field 22.
  std::istringstream fields{std::string(stat_line.substr(close + 1))};
  std::string field;
  for (int n = 3; n <= 22; ++n) {
    if (!(fields >> field)) return std::nullopt;
  }
  if (field.empty() || !std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::strtoull(field.c_str(), nullptr, 10);
}

Result<void> check_updater_settings(const UpdaterSettings& settings) {
  if (!settings.endpoint.starts_with("https://") ||
      !settings.endpoint.ends_with("/releases/latest/download/latest.json"))
    return fail("the update endpoint must be an https address ending in /releases/latest/download/latest.json");
  auto key = base64::decode(settings.public_key);
  if (settings.public_key.size() != 152 || !key) return fail("the update public key must be 152 characters of base64");
  const std::string text(key->begin(), key->end());
  const auto newline = text.find('\n');
  if (!text.starts_with("untrusted comment:") || newline == std::string::npos || newline + 1 >= text.size())
    return fail("the update public key must hold a minisign public key file (a comment line and the key line)");
  return {};
}

Result<json> path_command(std::string_view command, const Args& args) {
  if (command == "join" || command == "resolve") {
    auto parts = args.get<std::vector<std::string>>("paths");
    if (!parts) return fail(parts.error());
    fs::path joined = command == "resolve" ? fs::current_path() : fs::path();
    for (const auto& p : *parts) joined /= p;  // an absolute part starts over, as it should
    return json(normalized(joined.string()));
  }
  if (command == "resolve_directory") {
    auto read = args.all<std::uint16_t, std::optional<std::string>>({"directory", "path"});
    if (!read) return fail(read.error());
    const auto& [directory, path] = *read;
    auto base = base_directory(directory);
    if (!base) return fail(base.error());
    if (path && !path->empty()) return json(normalized((fs::path(*base) / *path).string()));
    return json(*base);
  }
  auto read = args.all<std::string, std::optional<std::string>>({"path", "ext"});
  if (!read) return fail(read.error());
  const auto& [path, ext] = *read;
  if (command == "normalize") return json(normalized(path));
  if (command == "is_absolute") return json(fs::path(path).is_absolute());
  if (command == "dirname") {
    const fs::path p = fs::path(normalized(path));
    if (!p.has_relative_path() || !p.has_parent_path()) return fail("Couldn't get the parent directory");
    return json(p.parent_path().string());
  }
  if (command == "extname") {
    const auto extension = fs::path(path).extension().string();
    if (extension.empty()) return fail("Couldn't get the extension of the file");
    return json(extension.substr(1));
  }
  if (command == "basename") {
    std::string name = fs::path(normalized(path)).filename().string();
    if (name.empty() || name == "/") return fail("Couldn't get the basename");
    if (ext && !ext->empty() && name.size() > ext->size() && name.ends_with(*ext)) name.resize(name.size() - ext->size());
    return json(name);
  }
  return fail("unknown path command");
}

Result<json> path_command(std::string_view command, const json& args) {
  return path_command(command, Args::fields(args));
}

}  // namespace korvel::desktop
