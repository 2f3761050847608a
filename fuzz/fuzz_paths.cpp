// The path and name rules: file names from outside, note names, and a relative path resolved inside a root
// the target made (with a link out of it and a folder inside).
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "lib/paths.hpp"

using namespace korvel;
namespace fs = std::filesystem;

namespace {

constexpr char32_t kIllFormed = 0xFFFFFFFF;

// One character of strict UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF), written apart from
// the core's own decoder so that the two check each other.
char32_t next_utf8(std::string_view s, std::size_t& i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = b(i);
  std::size_t len = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return kIllFormed;
  }
  char32_t c = len == 1 ? lead : lead & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) {
      ++i;
      return kIllFormed;
    }
    c = (c << 6) | (b(i + k) & 0x3F);
  }
  i += len;
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kLeast[len] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return kIllFormed;
  return c;
}

const fs::path& root() {
  static const fs::path made = [] {
    std::string tmpl = (fs::temp_directory_path() / "korvel-fuzz-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    const fs::path r = fs::canonical(tmpl);
    fs::create_directories(r / "inside" / "deeper");
    fs::create_symlink("/", r / "out");
    fs::create_symlink("inside", r / "in");
    return r;
  }();
  return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // A sanitised name is typed into a terminal: well-formed UTF-8 with no separator, no character a shell
  // or a file system treats specially, and no control character (C0, DEL, C1, line or paragraph separator).
  const std::string name = paths::sanitize_filename(text);
  for (std::size_t i = 0; i < name.size();) {
    const char32_t c = next_utf8(name, i);
    if (c == kIllFormed || c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
        std::u32string_view(U"/\\:*?\"<>|").find(c) != std::u32string_view::npos)
      std::abort();
  }

  if (auto note = paths::check_note_name(text)) {
    // A note is one file in the vault's folder: no separator, no way up, and ".md" in any case.
    if (note->find_first_of("/\\") != std::string::npos || note->find("..") != std::string::npos) std::abort();
    std::string tail = note->size() >= 3 ? note->substr(note->size() - 3) : "";
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (tail != ".md") std::abort();
  }

  if (auto inside = paths::resolve_inside_root(root(), text)) {
    for (const auto& part : inside->parts)
      if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos) std::abort();
    // Whatever exists of it lies under the root once links are followed.
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(inside->path(), ec);
    if (!ec && !paths::components_below(root(), real)) std::abort();
  }
  return 0;
}
