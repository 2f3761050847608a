#include "lib/paths.hpp"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <optional>

#include "base/os_error.hpp"
#include "base/user_dirs.hpp"
#include "base/utf8.hpp"
#include "lib/files.hpp"
#include "lib/text.hpp"

namespace korvel::paths {

std::string with_reason(std::string_view prefix, int err) { return std::string(prefix) + os_error_text(err); }

Result<fs::path> home_dir() {
  if (auto home = user_dirs::home()) return *home;
  return fail(kNoHome);
}

Result<fs::path> desktop_dir() {
  auto home = home_dir();
  if (!home) return home;
  return *home / "Desktop";
}

std::string normalize_dir_input(std::string_view input) {
  std::string_view s = text::trim(input);
  if (s.starts_with("cd ") || s.starts_with("CD ")) s = text::trim(s.substr(3));
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  while (!s.empty() && s.front() == '\'') s.remove_prefix(1);
  while (!s.empty() && s.back() == '\'') s.remove_suffix(1);
  return std::string(text::trim(s));
}

bool has_forbidden_folder_char(std::string_view name) {
  bool bad = false;
  text::for_each_char(name, [&](char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || std::u32string_view(U"\"*/:<>?\\|").find(c) != std::u32string_view::npos)
      bad = true;
  });
  return bad;
}

fs::path Contained::path() const {
  fs::path p = root;
  for (const auto& part : parts) p /= part;
  return p;
}

std::optional<std::vector<std::string>> components_below(const fs::path& root, const fs::path& path) {
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator on the root
    if (p == path.end() || *r != *p) return std::nullopt;
  }
  std::vector<std::string> parts;
  for (; p != path.end(); ++p)
    if (!p->empty()) parts.push_back(p->native());
  return parts;
}

Result<fs::path> resolve_workspace_root(std::string_view root) {
  const fs::path path{std::string(root)};
  auto st = files::stat_follow(path);
  if (!st || !S_ISDIR(st->st_mode)) return fail(kWorkspaceMissing + utf8::lossy(root));
  auto canonical = files::canonical(path);
  if (!canonical) return fail(with_reason(kOpenWorkspaceFolder, canonical.error()));
  return *canonical;
}

namespace {

bool only_dots(std::string_view s) { return !s.empty() && s.find_first_not_of('.') == std::string_view::npos; }

std::string_view strip_separators(std::string_view rel) {
  while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
  while (!rel.empty() && rel.back() == '/') rel.remove_suffix(1);
  while (!rel.empty() && rel.front() == '\\') rel.remove_prefix(1);
  while (!rel.empty() && rel.back() == '\\') rel.remove_suffix(1);
  return rel;
}

}  // namespace

Result<Contained> resolve_inside_root(const fs::path& root, std::string_view relative) {
  // Blanks around a path are part of a name ("notes.md " is another file than "notes.md"), so they are kept;
  // only a path of nothing but blanks and separators means the root.
  if (strip_separators(text::trim(relative)).empty()) return Contained{root, {}};
  std::string_view rel = strip_separators(relative);
  if (rel.empty()) return Contained{root, {}};
  if (rel.front() == '/') return fail(kOutsideWorkspace);
  // Names made only of dots other than "." are refused with ".." itself: they mean the parent (or nothing) on
  // other systems, so no workspace shared between them can rely on such a name.
  for (std::size_t start = 0; start <= rel.size();) {
    std::size_t end = rel.find('/', start);
    if (end == std::string_view::npos) end = rel.size();
    const auto component = rel.substr(start, end - start);
    if (component != "." && only_dots(component)) return fail(kOutsideWorkspace);
    start = end + 1;
  }
  auto canonical = files::canonical(root / fs::path(std::string(rel)));
  if (!canonical) return fail(with_reason(kOpenWorkspacePath, canonical.error()));
  auto parts = components_below(root, *canonical);
  if (!parts) return fail(kOutsideWorkspace);
  return Contained{root, std::move(*parts)};
}

bool is_terminal_control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// A dropped name is typed into a terminal as a path: a control character in it would act there (Ctrl-U
// wiping the quote, a carriage return running what follows), so controls become "_" like the other unsafe
// characters. Ill-formed bytes too: a terminal that is not in UTF-8 mode reads a lone 0x9B as CSI.
std::string sanitize_filename(std::string_view name) {
  const std::string_view trimmed = text::trim(name);
  std::string out;
  out.reserve(trimmed.size());
  for (std::size_t i = 0; i < trimmed.size();) {
    const std::size_t start = i;
    const int c = text::next_char(trimmed, i);
    const bool unsafe = c < 0 || is_terminal_control(static_cast<char32_t>(c)) ||
                        std::u32string_view(U"/\\:*?\"<>|").find(static_cast<char32_t>(c)) != std::u32string_view::npos;
    if (unsafe) out += '_';
    else out.append(trimmed.substr(start, i - start));
  }
  return out;
}

NameParts split_name(std::string_view name) {
  const auto dot = name.rfind('.');
  if (name == ".." || dot == std::string_view::npos || dot == 0) return {utf8::lossy(name), ""};
  return {utf8::lossy(name.substr(0, dot)), "." + utf8::lossy(name.substr(dot + 1))};
}

std::string workspace_slug(std::string_view name) {
  constexpr std::size_t kMax = 80;
  std::string out;
  text::for_each_char(text::trim(name), [&](char32_t c) {
    if (out.size() >= kMax) return;
    const bool ascii_word = c < 0x80 && (std::isalnum(static_cast<int>(c)) || c == '-' || c == '.' || c == '_');
    if (ascii_word)
      out += static_cast<char>(c);
    else if (text::is_white_space(c))
      out += '-';
  });
  const auto first = out.find_first_not_of("-._");
  if (first == std::string::npos) return "workspace";
  const auto last = out.find_last_not_of("-._");
  return out.substr(first, last - first + 1);
}

Result<std::string> check_note_name(std::string_view file) {
  const std::string name(text::trim(file));
  if (name.empty()) return fail(kNoteNameRequired);
  if (name.find_first_of("/\\") != std::string::npos || name.find("..") != std::string::npos)
    return fail(kNoteNameSeparators);
  bool invalid = false;
  text::for_each_char(name, [&](char32_t c) { invalid = invalid || c < 0x20 || (c >= 0x7F && c <= 0x9F); });
  if (invalid) return fail(kNoteNameInvalid);
  auto lower_ascii = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  const bool md = name.size() >= 3 && name[name.size() - 3] == '.' && lower_ascii(name[name.size() - 2]) == 'm' &&
                  lower_ascii(name.back()) == 'd';
  if (!md) return fail(kNoteNameExtension);
  return name;
}

}  // namespace korvel::paths
