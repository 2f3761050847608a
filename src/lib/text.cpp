#include "lib/text.hpp"

#include <algorithm>
#include <cstdint>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace korvel::text {

int next_char(std::string_view s, std::size_t& i) {
  // One character is at most four bytes: looking only that far keeps ICU's 32-bit offsets valid in any text.
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data() + i);
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(s.size() - i, 4));
  std::int32_t at = 0;
  UChar32 c;
  U8_NEXT(p, at, length, c);
  i += static_cast<std::size_t>(at);
  return c;
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t next = i;
    const int c = next_char(s, next);
    if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
    i = next;
  }
  return s.substr(i);
}

std::string_view trim(std::string_view s) {
  s = trim_start(s);
  // Walk forward and remember where the last non-white character ends: UTF-8 is not safely decodable backwards
  // when it is ill-formed.
  std::size_t end = 0, i = 0;
  while (i < s.size()) {
    const int c = next_char(s, i);
    if (c < 0 || !is_white_space(static_cast<char32_t>(c))) end = i;
  }
  return s.substr(0, end);
}

std::string to_lower(std::string_view s) {
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace korvel::text
