// The page's own scheme, and korvel: links registered for the running program at every start, unless the
// system's menu entry already sends them to it.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "assets/assets.hpp"
#include "desktop/host_internal.hpp"

namespace korvel::desktop {
namespace {

namespace fs = std::filesystem;

std::string program_path() {
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

// An installed Korvel's menu entry (in a system data folder) runs this very program.
bool installed_entry_runs(const std::string& program, const std::string& desktop_id) {
  for (const char* const* dir = g_get_system_data_dirs(); *dir; ++dir) {
    const fs::path entry = fs::path(*dir) / "applications" / desktop_id;
    const auto runs = exec_program(read_text(entry));
    std::error_code ec;
    if (runs && fs::equivalent(*runs, program, ec)) return true;
  }
  return false;
}

}  // namespace

std::string user_dir(user_dirs::Xdg which) {
  if (auto dir = user_dirs::xdg(which)) return dir->string();
  // No home in the environment: GLib's answer comes from the password database.
  static constexpr const char* kUnderHome[] = {".local/share", ".config", ".cache", ".local/state"};
  return fmt::format("{}/{}", g_get_home_dir(), kUnderHome[static_cast<int>(which)]);
}

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  const assets::Asset* asset = assets::find(path);
  if (!asset) asset = &assets::index_html();
  // The first few requests are the page's own start: when they arrive shows when the page began.
  static int logged = 0;
  if (logged < 4) {
    ++logged;
    startup_mark(fmt::format("page asked for {}", path));
  }
  std::string mime(asset->content_type.substr(0, asset->content_type.find(';')));
  GInputStream* stream =
      g_memory_input_stream_new_from_data(asset->data.data(), static_cast<gssize>(asset->data.size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(asset->data.size()), mime.c_str());
  g_object_unref(stream);
}

void Host::register_scheme() {
  const std::string program = program_path();
  if (program.empty()) return;
  const std::string desktop_id = fmt::format("{}.desktop", kIdentifier);
  std::error_code ec;
  const fs::path apps = fs::path(user_dir(user_dirs::Xdg::data)) / "applications";
  if (installed_entry_runs(program, desktop_id)) {
    // The user's entry of the same name, left by a start from a build folder, would hide the installed
    // one from the menu and send links to that build.
    const fs::path left = apps / desktop_id;
    const std::string text = read_text(left);
    const auto runs = exec_program(text);
    if (runs && text == scheme_desktop_entry(*runs) && fs::remove(left, ec))
      spdlog::info("removed {}: the installed menu entry handles korvel: links", left.string());
    return;
  }
  fs::create_directories(apps, ec);
  {
    std::ofstream out(apps / desktop_id, std::ios::trunc);
    out << scheme_desktop_entry(program);
    if (!out) {
      spdlog::warn("could not write {}", (apps / desktop_id).string());
      return;
    }
  }
  const fs::path config = user_dir(user_dirs::Xdg::config);
  fs::create_directories(config, ec);
  fs::path list = config / "mimeapps.list";
  // A managed dotfile is often a link into the user's repository: write where it points, not over the link.
  if (fs::is_symlink(list, ec)) {
    if (auto target = fs::weakly_canonical(list, ec); !ec) list = target;
  }
  const std::string existing = read_text(list);
  const fs::path temp = list.parent_path() / (list.filename().string() + ".korvel-tmp");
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

}  // namespace korvel::desktop
