#pragma once
// Reads a command's named arguments with the JSON reader's own messages, so that every bad call answers the
// same text on every transport.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace korvel {

using json = nlohmann::ordered_json;

namespace json_text {
// "null", "boolean `true`", "integer `-1`", "floating point `1.5`", "string \"a\"", "sequence", "map".
std::string unexpected(const json& value);
// "invalid type: null, expected a string"
std::string invalid_type(const json& value, std::string_view expected);
// "invalid value: integer `70000`, expected u16"
std::string invalid_value(const json& value, std::string_view expected);
std::string missing_field(std::string_view field);
}  // namespace json_text

// Typed readers for one JSON value; the error is the bare reader message.
namespace read_json {
Result<std::string> string(const json& v);
Result<std::uint16_t> u16(const json& v);
Result<std::uint64_t> u64(const json& v);
Result<std::uint8_t> u8(const json& v);
Result<std::vector<std::string>> string_list(const json& v);
Result<std::vector<std::uint8_t>> bytes(const json& v);
Result<std::map<std::string, std::string>> string_map(const json& v);
}  // namespace read_json

class Args {
 public:
  Args(std::string_view command, const json& object) : command_(command), object_(object) {}

  Result<std::string> string(std::string_view key) const { return read(key, read_json::string); }
  Result<std::uint16_t> u16(std::string_view key) const { return read(key, read_json::u16); }
  Result<std::uint64_t> u64(std::string_view key) const { return read(key, read_json::u64); }
  Result<std::vector<std::string>> string_list(std::string_view key) const {
    return read(key, read_json::string_list);
  }
  Result<std::vector<std::uint8_t>> bytes(std::string_view key) const { return read(key, read_json::bytes); }

  // A record argument: `parse` turns the JSON value into the record or a reader message.
  template <class Fn>
  auto record(std::string_view key, Fn parse) const -> decltype(parse(std::declval<const json&>())) {
    return read(key, parse);
  }

  std::string_view command() const { return command_; }

 private:
  template <class Fn>
  auto read(std::string_view key, Fn fn) const -> decltype(fn(std::declval<const json&>())) {
    const json* value = find(key);
    if (!value) return fail(missing_key_text(key));
    auto result = fn(*value);
    if (!result) return fail(prefix(key) + result.error());
    return result;
  }

  const json* find(std::string_view key) const;
  std::string prefix(std::string_view key) const;
  std::string missing_key_text(std::string_view key) const;

  std::string_view command_;
  const json& object_;
};

}  // namespace korvel
