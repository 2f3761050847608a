/*
 * Builds the error texts for bad JSON arguments, the typed readers that fail with them, and the
 * private lookups behind Args. The json_text functions describe a value's kind and contents, such
 * as "integer `70000`", inside "invalid type" and "invalid value" messages. The read_json readers
 * check one value's JSON type and range and fail with those bare messages. Args::find, prefix and
 * missing_key_text give the header's get and record their key lookup and the text that names the
 * key and command; with an empty command only the bare messages remain.
 */
#include "bridge/args.hpp"

#include "base/base64.hpp"

#include <cmath>

#include <fmt/format.h>

namespace korvel {
namespace json_text {
namespace {

// Debug-style quoting as the JSON reader prints strings in its messages.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) out += fmt::format("\\u{{{:x}}}", c);
        else out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string float_text(double d) {
  // Whole finite values below 1e17 in magnitude keep one decimal, so 3.0 prints "3.0" rather than
  // "3"; every other value, NaN and infinity included, takes fmt's default form, e.g. 1.5 prints
  // "1.5".
  if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e17) return fmt::format("{:.1f}", d);
  return fmt::format("{}", d);
}

}  // namespace

std::string unexpected(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    // nlohmann keeps parsed non-negative integers as unsigned and negative ones as signed; both
    // are described as "integer".
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case json::value_t::number_float: return fmt::format("floating point `{}`", float_text(v.get<double>()));
    case json::value_t::string: return "string " + quoted(v.get_ref<const std::string&>());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    // Reached for the kinds not listed above, such as a discarded or binary value.
    default: return "unit value";
  }
}

std::string invalid_type(const json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", unexpected(v), expected);
}

std::string invalid_value(const json& v, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", unexpected(v), expected);
}

std::string missing_field(std::string_view field) { return fmt::format("missing field `{}`", field); }

}  // namespace json_text

namespace read_json {
namespace {

// Integers: a float is a type error, an integer outside the range a value error.
template <class T>
Result<T> unsigned_int(const json& v, std::string_view expected) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    // Example: 70000 read as u16 exceeds 65535 and answers "invalid value: integer `70000`,
    // expected u16".
    if (n > std::numeric_limits<T>::max()) return fail(json_text::invalid_value(v, expected));
    return static_cast<T>(n);
  }
  if (v.is_number_integer()) {
    // Values built in code (not parsed) keep a signed type even when positive.
    const auto n = v.get<std::int64_t>();
    // A parsed -1 arrives here as signed and fails as a value error; n is known to be non-negative
    // before the unsigned cast, so the comparison cannot wrap.
    if (n < 0 || static_cast<std::uint64_t>(n) > std::numeric_limits<T>::max())
      return fail(json_text::invalid_value(v, expected));
    return static_cast<T>(n);
  }
  // Floats, strings, null and containers land here: 1.5 read as u16 answers "invalid type:
  // floating point `1.5`, expected u16".
  return fail(json_text::invalid_type(v, expected));
}

}  // namespace

Result<std::string> string(const json& v) {
  if (!v.is_string()) return fail(json_text::invalid_type(v, "a string"));
  return v.get<std::string>();
}

Result<bool> boolean(const json& v) {
  if (!v.is_boolean()) return fail(json_text::invalid_type(v, "a boolean"));
  return v.get<bool>();
}

Result<double> f64(const json& v) {
  // Integers pass too and are converted to double.
  if (!v.is_number()) return fail(json_text::invalid_type(v, "f64"));
  return v.get<double>();
}

Result<std::uint16_t> u16(const json& v) { return unsigned_int<std::uint16_t>(v, "u16"); }
Result<std::uint64_t> u64(const json& v) { return unsigned_int<std::uint64_t>(v, "u64"); }
Result<std::uint8_t> u8(const json& v) { return unsigned_int<std::uint8_t>(v, "u8"); }

Result<std::vector<std::string>> string_list(const json& v) {
  if (!v.is_array()) return fail(json_text::invalid_type(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    auto s = string(item);
    // The first bad element answers, and its message does not say which index failed.
    if (!s) return fail(s.error());
    out.push_back(std::move(*s));
  }
  return out;
}

Result<std::vector<std::uint8_t>> bytes(const json& v) {
  // Also as standard base64 text: an array of numbers costs about four characters of JSON a byte, and a
  // large dropped file as an array outgrew the page's message limit.
  if (v.is_string()) {
    auto decoded = base64::decode(v.get_ref<const std::string&>());
    // The decoder's own error text is kept behind the "invalid base64: " prefix.
    if (!decoded) return fail("invalid base64: " + decoded.error());
    return std::move(*decoded);
  }
  if (!v.is_array()) return fail(json_text::invalid_type(v, "a sequence"));
  std::vector<std::uint8_t> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    // Each element goes through u8, so 256 answers "invalid value: integer `256`, expected u8".
    auto b = u8(item);
    if (!b) return fail(b.error());
    out.push_back(*b);
  }
  return out;
}

Result<std::map<std::string, std::string>> string_map(const json& v) {
  if (!v.is_object()) return fail(json_text::invalid_type(v, "a map"));
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : v.items()) {
    auto s = string(value);
    if (!s) return fail(s.error());
    out.emplace(key, std::move(*s));
  }
  return out;
}

}  // namespace read_json

const json* Args::find(std::string_view key) const {
  // A non-object argument value makes every key read as missing.
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

// A record's fields (no command) answer the bare reader messages.
std::string Args::prefix(std::string_view key) const {
  // An empty command means a record's fields, whose messages carry no prefix.
  if (command_.empty()) return {};
  return fmt::format("invalid args `{}` for command `{}`: ", key, command_);
}

std::string Args::missing_key_text(std::string_view key) const {
  if (command_.empty()) return json_text::missing_field(key);
  // Example: command `open`, key `path` gives "invalid args `path` for command `open`: command
  // open missing required key path".
  return fmt::format("{}command {} missing required key {}", prefix(key), command_, key);
}

}  // namespace korvel
