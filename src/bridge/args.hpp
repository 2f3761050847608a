#pragma once
// Reads a command's named arguments with the JSON reader's own messages, so that every bad call answers the
// same text on every transport. Each argument is read by its own key and type (`get<T>`, or `all<Ts...>` in
// declaration order), the first failure answering "invalid args `key` for command `name`: ..."; a record
// argument (a command's `options`) reads its fields with the same readers and the bare messages (`fields`).
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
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
Result<bool> boolean(const json& v);
Result<double> f64(const json& v);
Result<std::uint16_t> u16(const json& v);
Result<std::uint64_t> u64(const json& v);
Result<std::uint8_t> u8(const json& v);
Result<std::vector<std::string>> string_list(const json& v);
Result<std::vector<std::uint8_t>> bytes(const json& v);
Result<std::map<std::string, std::string>> string_map(const json& v);
}  // namespace read_json

// The reader of each argument type. A record type adds its own overload next to it, found by
// argument-dependent lookup: `Result<SpawnOptions> read_value(const json&, std::type_identity<SpawnOptions>)`.
inline Result<std::string> read_value(const json& v, std::type_identity<std::string>) { return read_json::string(v); }
inline Result<bool> read_value(const json& v, std::type_identity<bool>) { return read_json::boolean(v); }
inline Result<double> read_value(const json& v, std::type_identity<double>) { return read_json::f64(v); }
inline Result<std::uint16_t> read_value(const json& v, std::type_identity<std::uint16_t>) { return read_json::u16(v); }
inline Result<std::uint64_t> read_value(const json& v, std::type_identity<std::uint64_t>) { return read_json::u64(v); }
inline Result<std::uint8_t> read_value(const json& v, std::type_identity<std::uint8_t>) { return read_json::u8(v); }
inline Result<std::vector<std::string>> read_value(const json& v, std::type_identity<std::vector<std::string>>) {
  return read_json::string_list(v);
}
inline Result<std::vector<std::uint8_t>> read_value(const json& v, std::type_identity<std::vector<std::uint8_t>>) {
  return read_json::bytes(v);
}
inline Result<std::map<std::string, std::string>> read_value(const json& v,
                                                              std::type_identity<std::map<std::string, std::string>>) {
  return read_json::string_map(v);
}
// Any JSON value, passed on as it is (an event's payload).
inline Result<json> read_value(const json& v, std::type_identity<json>) { return v; }

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
}  // namespace detail

class Args {
 public:
  // A command's arguments: errors name the key and the command.
  Args(std::string_view command, const json& object) : command_(command), object_(object) {}
  // A record's fields: the bare reader messages, "missing field `key`" for a missing one.
  static Args fields(const json& object) { return Args({}, object); }

  // A missing key answers the missing-key text; std::optional<T> is absent for a missing or null key.
  template <class T>
  Result<T> get(std::string_view key) const {
    const json* value = find(key);
    if constexpr (detail::is_optional<T>::value) {
      if (!value || value->is_null()) return T();
      auto read = read_value(*value, std::type_identity<typename T::value_type>());
      if (!read) return fail(prefix(key) + read.error());
      return T(std::move(*read));
    } else {
      if (!value) return fail(missing_key_text(key));
      auto read = read_value(*value, std::type_identity<T>());
      if (!read) return fail(prefix(key) + read.error());
      return read;
    }
  }

  // Every key as its type, in order; the first failure answers.
  template <class... Ts>
  Result<std::tuple<Ts...>> all(const std::array<std::string_view, sizeof...(Ts)>& keys) const {
    std::tuple<std::optional<Ts>...> slots;
    std::string error;
    const bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
      return ([&] {
        auto read = get<Ts>(keys[I]);
        if (!read) {
          error = std::move(read.error());
          return false;
        }
        std::get<I>(slots).emplace(std::move(*read));
        return true;
      }() && ...);
    }(std::index_sequence_for<Ts...>());
    if (!ok) return fail(std::move(error));
    return std::apply([](auto&... slot) { return std::tuple<Ts...>(std::move(*slot)...); }, slots);
  }

  Result<std::string> string(std::string_view key) const { return get<std::string>(key); }
  Result<std::uint16_t> u16(std::string_view key) const { return get<std::uint16_t>(key); }
  Result<std::uint64_t> u64(std::string_view key) const { return get<std::uint64_t>(key); }
  Result<std::vector<std::string>> string_list(std::string_view key) const {
    return get<std::vector<std::string>>(key);
  }
  Result<std::vector<std::uint8_t>> bytes(std::string_view key) const { return get<std::vector<std::uint8_t>>(key); }

  // A record argument: `parse` turns the JSON value into the record or a reader message.
  template <class Fn>
  auto record(std::string_view key, Fn parse) const -> decltype(parse(std::declval<const json&>())) {
    const json* value = find(key);
    if (!value) return fail(missing_key_text(key));
    auto result = parse(*value);
    if (!result) return fail(prefix(key) + result.error());
    return result;
  }

  std::string_view command() const { return command_; }
  const json& object() const { return object_; }

 private:
  const json* find(std::string_view key) const;
  std::string prefix(std::string_view key) const;
  std::string missing_key_text(std::string_view key) const;

  std::string_view command_;
  const json& object_;
};

}  // namespace korvel
