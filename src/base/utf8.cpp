#include "base/utf8.hpp"

#include <cstdint>

namespace korvel::utf8 {
namespace {

struct Lead {
  std::size_t need = 0;  // continuation bytes after the lead
  std::uint8_t lo = 0x80, hi = 0xBF;  // range of the first continuation byte
};

// The standard's table of well-formed sequences; need 0 for a byte that cannot start one.
Lead lead(std::uint8_t c) {
  if (c >= 0xC2 && c <= 0xDF) return {1};
  if (c >= 0xE0 && c <= 0xEF) return {2, std::uint8_t(c == 0xE0 ? 0xA0 : 0x80), std::uint8_t(c == 0xED ? 0x9F : 0xBF)};
  if (c >= 0xF0 && c <= 0xF4) return {3, std::uint8_t(c == 0xF0 ? 0x90 : 0x80), std::uint8_t(c == 0xF4 ? 0x8F : 0xBF)};
  return {};
}

// How many bytes from `i` follow the table: the whole sequence when well-formed, else its maximal subpart.
std::size_t scan(std::string_view s, std::size_t i, bool& whole) {
  const auto c = static_cast<std::uint8_t>(s[i]);
  whole = c < 0x80;
  if (whole) return 1;
  const Lead l = lead(c);
  std::size_t n = 1;
  for (; n <= l.need && i + n < s.size(); ++n) {
    const auto d = static_cast<std::uint8_t>(s[i + n]);
    if (d < (n == 1 ? l.lo : 0x80) || d > (n == 1 ? l.hi : 0xBF)) break;
  }
  whole = l.need > 0 && n == l.need + 1;
  return n;
}

}  // namespace

std::size_t sequence(std::string_view s, std::size_t i) {
  bool whole = false;
  const std::size_t n = scan(s, i, whole);
  return whole ? n : 0;
}

char32_t decode(std::string_view s, std::size_t i, std::size_t len) {
  const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<std::uint8_t>(s[i + k])); };
  switch (len) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

bool valid(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = sequence(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string lossy(std::string_view s) {
  if (valid(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  for (std::size_t i = 0; i < s.size();) {
    bool whole = false;
    const std::size_t n = scan(s, i, whole);
    if (whole) out.append(s.substr(i, n));
    else out += "\xEF\xBF\xBD";
    i += n;
  }
  return out;
}

}  // namespace korvel::utf8
