#pragma once
// Text rules shared by the git commands: repository data is bytes, the bridge speaks UTF-8.
#include <string>
#include <string_view>

namespace korvel::git {

// Removes leading and trailing Unicode white space (U+0009-U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
std::string_view trim(std::string_view text);

}  // namespace korvel::git
