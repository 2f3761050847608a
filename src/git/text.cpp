/*
 * Trims Unicode white space from both ends of a UTF-8 view by decoding whole sequences, and
 * returns a subview of the input. It stops at the first invalid or non-space sequence, so
 * malformed bytes are kept.
 */
#include "git/text.hpp"

#include <cstdint>

#include "base/utf8.hpp"

namespace korvel::git {
namespace {

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t n = utf8::sequence(text, begin);
    if (n == 0 || !is_space(utf8::decode(text, begin, n))) break;
    begin += n;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last sequence.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    const std::size_t n = utf8::sequence(text, start);
    // n differs from end - start when the bytes stepped back over are not one complete sequence,
    // such as a stray continuation byte, and trimming then stops there.
    if (n != end - start || !is_space(utf8::decode(text, start, n))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace korvel::git
