#pragma once
// Paths as the page sees them.
#include <string>
#include <string_view>

namespace korvel::path_text {

// The path as text: ill-formed UTF-8 replaced, and the "\\?\" and "\\?\UNC\" forms that paths pasted from
// other systems carry reduced, so such a path behaves like its plain form.
std::string plain_form(std::string_view path);

}  // namespace korvel::path_text
