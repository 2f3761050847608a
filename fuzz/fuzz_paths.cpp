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

  // A sanitised name is typed into a terminal: no separator and no control character survives.
  const std::string name = paths::sanitize_filename(text);
  for (unsigned char c : name)
    if (c == '/' || c < 0x20 || c == 0x7F) std::abort();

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
