#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding), strict on decode.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace korvel::base64 {

std::string encode(std::span<const std::uint8_t> bytes);
void encode_append(std::span<const std::uint8_t> bytes, std::string& out);

// Canonical decoding only: padding required, no stray bits in the last symbol. The error texts are the
// decoder descriptions the terminal commands pass on: "Invalid symbol 33, offset 2.", "Invalid padding",
// "Invalid input length.", "Invalid last symbol 82, offset 2.".
Result<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace korvel::base64
