// The page's own scheme, and korvel: links registered for the running program at every start.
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
  std::string existing;
  {
    std::ifstream in(list);
    std::stringstream buf;
    buf << in.rdbuf();
    existing = buf.str();
  }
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
