// The program's side of the window: which command lines ask for it, and loading the module that holds it.
// GTK, WebKitGTK and what they pull in (tens of megabytes mapped, and their start-up work) stay out of a
// process that only serves a browser.
#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "desktop/desktop.hpp"
#include "desktop/shell_rules.hpp"

namespace korvel::desktop {
namespace {

using Entry = int (*)(int, char**);

// Beside the program first (a build folder), then where an install puts it: relative to the program, so an
// install under another prefix finds it too, and the configured folder.
std::vector<std::filesystem::path> module_paths() {
  std::vector<std::filesystem::path> paths;
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    paths.push_back(program.parent_path() / kModuleFile);
    paths.push_back(program.parent_path().parent_path() / KORVEL_DESKTOP_MODULE_SUBDIR / kModuleFile);
  }
  paths.push_back(std::filesystem::path(KORVEL_DESKTOP_MODULE_DIR) / kModuleFile);
  return paths;
}

}  // namespace

bool wants_desktop(const std::vector<std::string>& args) {
  if (args.empty()) return true;
  const std::string& first = args[0];
  return is_deep_link(first) || first == "--automation" || first.starts_with("--app-id=");
}

int run(int argc, char** argv) {
  std::string why = fmt::format("{} not found", kModuleFile);
  for (const auto& path : module_paths()) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) continue;
    // Never closed: the window's threads and exit handlers live in it until the process ends.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      const char* error = ::dlerror();
      why = error ? error : path.string();
      break;
    }
    if (auto entry = reinterpret_cast<Entry>(::dlsym(module, kModuleEntry))) return entry(argc, argv);
    why = fmt::format("{} has no {}", path.string(), kModuleEntry);
    break;
  }
  fmt::print(stderr, "{}: the desktop window could not be loaded ({}); run `korvel serve` to use Korvel in a browser\n",
             kStartFailureText, why);
  return 1;
}

}  // namespace korvel::desktop
