/*
 * Encodes bytes as padded standard base64 and decodes strictly, rejecting any text the encoder
 * could not have produced. A reverse table built at compile time maps each byte to its 6-bit value
 * or -1. The decoder uses it both to check symbols and to accumulate bits.
 */
#include "base/base64.hpp"

#include <array>

#include <fmt/format.h>

namespace korvel::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> make_reverse() {
  std::array<std::int8_t, 256> table{};
  // Every byte outside the alphabet, '=' included, stays -1, which the decoder treats as an
  // invalid symbol.
  for (auto& v : table) v = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}
constexpr auto kReverse = make_reverse();

}  // namespace

void encode_append(std::span<const std::uint8_t> in, std::string& out) {
  const std::size_t start = out.size();
  // Each started group of three bytes takes four characters: 4 bytes give (4+2)/3*4 = 8.
  out.resize(start + (in.size() + 2) / 3 * 4);
  char* p = out.data() + start;
  std::size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
    *p++ = kAlphabet[(v >> 18) & 63];
    *p++ = kAlphabet[(v >> 12) & 63];
    *p++ = kAlphabet[(v >> 6) & 63];
    *p++ = kAlphabet[v & 63];
  }
  // One or two leftover bytes fill two or three characters, and '=' pads the quad to four.
  const std::size_t rest = in.size() - i;
  if (rest == 1) {
    const std::uint32_t v = std::uint32_t(in[i]) << 16;
    *p++ = kAlphabet[(v >> 18) & 63];
    *p++ = kAlphabet[(v >> 12) & 63];
    *p++ = '=';
    *p++ = '=';
  } else if (rest == 2) {
    const std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8);
    *p++ = kAlphabet[(v >> 18) & 63];
    *p++ = kAlphabet[(v >> 12) & 63];
    *p++ = kAlphabet[(v >> 6) & 63];
    *p++ = '=';
  }
}

std::string encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  encode_append(bytes, out);
  return out;
}

Result<std::vector<std::uint8_t>> decode(std::string_view text) {
  // Count the symbols before the padding; padding may only close the final quad.
  std::size_t symbols = text.size();
  while (symbols > 0 && text[symbols - 1] == '=') --symbols;
  for (std::size_t i = 0; i < symbols; ++i) {
    if (kReverse[static_cast<unsigned char>(text[i])] < 0)
      return fail(fmt::format("Invalid symbol {}, offset {}.", static_cast<unsigned char>(text[i]), i));
  }
  const std::size_t padding = text.size() - symbols;
  // A lone symbol in the last quad carries only six bits, less than one byte, so no padding can
  // make it valid.
  if (symbols % 4 == 1) return fail("Invalid input length.");
  // Two trailing symbols need two '=' and three need one, so 6 symbols need exactly 2 pads and 8
  // symbols need none.
  const std::size_t needed = symbols % 4 == 0 ? 0 : 4 - symbols % 4;
  if (padding != needed) return fail("Invalid padding");

  std::vector<std::uint8_t> out;
  out.reserve(symbols / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  // Bits gather six at a time; a byte is emitted once eight are available, and the unused low bits
  // stay in acc for the next symbol.
  for (std::size_t i = 0; i < symbols; ++i) {
    acc = (acc << 6) | static_cast<std::uint32_t>(kReverse[static_cast<unsigned char>(text[i])]);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
    }
  }
  // After two symbols in the last quad 4 bits are left over, and after three 2 bits; they must be
  // zero, as the encoder would write them.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) {
    const std::size_t last = symbols - 1;
    return fail(fmt::format("Invalid last symbol {}, offset {}.", static_cast<unsigned char>(text[last]), last));
  }
  return out;
}

}  // namespace korvel::base64
