// The argument reader: any JSON object, read as every argument type, answers a value or a text.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/args.hpp"
#include "bridge/wire.hpp"

using namespace korvel;

namespace {

template <class T>
void read(const Args& a, std::string_view key) {
  auto r = a.get<T>(key);
  if (!r && r.error().empty()) std::abort();
  auto o = a.get<std::optional<T>>(key);
  if (!o && o.error().empty()) std::abort();
  // A value that reads as T reads as optional<T> too.
  if (r && !o) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The wire's own depth limit comes first, as in the program.
  if (wire::scan(text).depth > wire::kMaxDepth) return 0;
  const json object = json::parse(text, nullptr, false);
  if (object.is_discarded()) return 0;
  for (const Args& a : {Args("fuzz_cmd", object), Args::fields(object)}) {
    for (std::string_view key : {"a", "b", "id", ""}) {
      read<std::string>(a, key);
      read<bool>(a, key);
      read<double>(a, key);
      read<std::uint8_t>(a, key);
      read<std::uint16_t>(a, key);
      read<std::uint64_t>(a, key);
      read<std::vector<std::string>>(a, key);
      read<std::vector<std::uint8_t>>(a, key);
      read<std::map<std::string, std::string>>(a, key);
      read<json>(a, key);
    }
    auto all = a.all<std::string, std::optional<std::uint16_t>, std::vector<std::string>>({"a", "b", "c"});
    if (!all && all.error().empty()) std::abort();
  }
  return 0;
}
