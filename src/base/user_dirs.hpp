#pragma once
// Where the user's files go. Every module asks here, so a test's temporary home moves all of them at once.
#include <filesystem>
#include <optional>

namespace korvel::user_dirs {

namespace fs = std::filesystem;

// A variable's value when it is set and non-empty.
std::optional<fs::path> env_path(const char* name);

// The home folder: USERPROFILE, then HOME (an empty value counts as unset).
std::optional<fs::path> home();

enum class Xdg { data, config, cache, state };

// An XDG base folder: its variable when it holds an absolute path (a relative one is invalid and ignored),
// else the standard place under the home folder.
std::optional<fs::path> xdg(Xdg which);

// XDG_RUNTIME_DIR when it holds an absolute path: private to the user, unlike the shared temporary folder.
std::optional<fs::path> runtime();

}  // namespace korvel::user_dirs
