#pragma once
// Path and name rules shared by the workspace, project-file, drop and memory commands.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/path_text.hpp"
#include "base/result.hpp"

namespace korvel::paths {

namespace fs = std::filesystem;

inline constexpr const char* kNoHome = "Could not find the user home directory";
inline constexpr const char* kOutsideWorkspace = "Path must stay inside the workspace";
inline constexpr const char* kOpenWorkspaceFolder = "Could not open workspace folder: ";
inline constexpr const char* kWorkspaceMissing = "Workspace folder does not exist: ";
inline constexpr const char* kOpenWorkspacePath = "Could not open workspace path: ";
inline constexpr const char* kNotAFolder = "Path is not a folder: ";

// "Prefix: " + the system's description of errno.
std::string with_reason(std::string_view prefix, int err);

// USERPROFILE, then HOME (an empty value counts as unset).
Result<fs::path> home_dir();
Result<fs::path> desktop_dir();

using path_text::plain_form;
inline std::string plain_form(const fs::path& path) { return plain_form(std::string_view(path.native())); }

std::string normalize_dir_input(std::string_view input);
bool has_forbidden_folder_char(std::string_view name);

// A canonical path inside a canonical root, kept as the root and the components below it so that the work
// can walk down from the root without following links.
struct Contained {
  fs::path root;
  std::vector<std::string> parts;
  fs::path path() const;
};

// Components of `path` below `root`, compared component by component; nothing when it is not inside.
std::optional<std::vector<std::string>> components_below(const fs::path& root, const fs::path& path);

Result<fs::path> resolve_workspace_root(std::string_view root);
Result<Contained> resolve_inside_root(const fs::path& root, std::string_view relative);

// C0 and C1 controls, DEL and the Unicode line and paragraph separators.
bool is_terminal_control(char32_t c);
std::string sanitize_filename(std::string_view name);

struct NameParts {
  std::string stem;
  std::string suffix;  // "." + extension, or empty
};
NameParts split_name(std::string_view name);

std::string workspace_slug(std::string_view name);

inline constexpr const char* kNoteNameRequired = "Note file name is required";
inline constexpr const char* kNoteNameSeparators = "Note file name must not contain path separators";
inline constexpr const char* kNoteNameInvalid = "Note file name contains invalid characters";
inline constexpr const char* kNoteNameExtension = "Note files must end with .md";
// The trimmed note file name, or the first rule it breaks.
Result<std::string> check_note_name(std::string_view file);

}  // namespace korvel::paths
