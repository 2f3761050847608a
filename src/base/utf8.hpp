#pragma once
// UTF-8 as the bridge needs it: paths, git data and program output are bytes, JSON text is not.
#include <cstddef>
#include <string>
#include <string_view>

namespace korvel::utf8 {

// Length of the well-formed sequence at `i`, or 0. Overlong forms and surrogates are ill-formed.
std::size_t sequence(std::string_view s, std::size_t i);

// The code point of the well-formed sequence of length `len` at `i`.
char32_t decode(std::string_view s, std::size_t i, std::size_t len);

bool valid(std::string_view s);

// Ill-formed sequences become U+FFFD, one per maximal ill-formed subpart (as browsers and Rust decode).
std::string lossy(std::string_view s);

}  // namespace korvel::utf8
