/*
 * Resolves user folders from environment variables, treating empty values as unset and falling
 * back from XDG variables to fixed places under the home folder.
 */
#include "base/user_dirs.hpp"

#include <cstdlib>

namespace korvel::user_dirs {

std::optional<fs::path> env_path(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return fs::path(v);
}

std::optional<fs::path> home() {
  if (auto profile = env_path("USERPROFILE")) return profile;
  return env_path("HOME");
}

std::optional<fs::path> xdg(Xdg which) {
  struct Place {
    const char* variable;
    const char* under_home;
  };
  static constexpr Place kPlaces[] = {
      {"XDG_DATA_HOME", ".local/share"}, {"XDG_CONFIG_HOME", ".config"},
      {"XDG_CACHE_HOME", ".cache"},      {"XDG_STATE_HOME", ".local/state"},
  };
  // Indexed by the enum's value, so kPlaces must stay in the order data, config, cache, state.
  const Place& place = kPlaces[static_cast<int>(which)];
  if (auto v = env_path(place.variable); v && v->is_absolute()) return v;
  auto h = home();
  if (!h) return std::nullopt;
  // With HOME=/home/u and XDG_CACHE_HOME unset, cache gives /home/u/.cache.
  return *h / place.under_home;
}

std::optional<fs::path> runtime() {
  if (auto v = env_path("XDG_RUNTIME_DIR"); v && v->is_absolute()) return v;
  return std::nullopt;
}

}  // namespace korvel::user_dirs
