#pragma once
// A command's outcome: a value or one human-readable error text.
#include <expected>
#include <string>
#include <utility>

namespace korvel {

template <class T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected<std::string>(std::move(text)); }

}  // namespace korvel
