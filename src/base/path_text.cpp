/*
 * Repairs ill-formed UTF-8 first, then turns "\\?\UNC\host\share" into "\\host\share" and drops a
 * bare "\\?\" prefix.
 */
#include "base/path_text.hpp"

#include "base/utf8.hpp"

namespace korvel::path_text {

std::string plain_form(std::string_view path) {
  std::string s = utf8::lossy(path);
  if (s.starts_with(R"(\\?\UNC\)")) return R"(\\)" + s.substr(8);
  if (s.starts_with(R"(\\?\)")) return s.substr(4);
  return s;
}

}  // namespace korvel::path_text
