#pragma once
// Unicode text rules shared by the path and name helpers. White space is the Unicode White_Space property
// and lower-casing is the full, locale-independent mapping, both from ICU.
#include <string>
#include <string_view>

namespace korvel::text {

std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
bool is_white_space(char32_t c);
std::string to_lower(std::string_view s);

// Calls fn(code_point) for each character; an ill-formed sequence is passed as U+FFFD.
template <class Fn>
void for_each_char(std::string_view s, Fn fn);

// Next character at `i` (advanced past it), or -1 for an ill-formed sequence.
int next_char(std::string_view s, std::size_t& i);

template <class Fn>
void for_each_char(std::string_view s, Fn fn) {
  std::size_t i = 0;
  while (i < s.size()) {
    const int c = next_char(s, i);
    fn(c < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(c));
  }
}

}  // namespace korvel::text
