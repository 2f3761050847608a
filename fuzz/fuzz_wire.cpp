// The page wire parser: any bytes are answered, never crash, and what it promises holds.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge/wire.hpp"

using namespace korvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (auto ids : {wire::Ids::Required, wire::Ids::Ignored}) {
    auto message = wire::parse(text, ids);
    if (auto* invoke = std::get_if<wire::Invoke>(&message)) {
      if (!invoke->args.is_object()) std::abort();
      if (ids == wire::Ids::Required && invoke->id.empty()) std::abort();
      // What goes back is one JSON object whatever the command's text holds.
      const auto frame = wire::result_frame(invoke->id.empty() ? "0" : invoke->id, fail(invoke->cmd));
      if (wire::json::parse(frame, nullptr, false).is_discarded()) std::abort();
    } else if (auto* refusal = std::get_if<wire::Refusal>(&message)) {
      if (refusal->error.empty()) std::abort();
      if (wire::json::parse(wire::refusal_frame(*refusal), nullptr, false).is_discarded()) std::abort();
    }
  }
  const std::string repaired = wire::replace_lone_surrogates(text);
  if (repaired.size() != text.size()) std::abort();

  // A well-formed call whose id is a number or a string is answered by that id, whatever else is wrong.
  if (wire::scan(text).depth <= wire::kMaxDepth) {
    const auto whole = wire::json::parse(repaired, nullptr, false);
    if (whole.is_object() && whole.contains("type") && whole["type"] == "invoke" && whole.contains("id") &&
        (whole["id"].is_number() || whole["id"].is_string())) {
      const std::string id = wire::dump(whole["id"]);
      auto message = wire::parse(text, wire::Ids::Required);
      if (auto* invoke = std::get_if<wire::Invoke>(&message); invoke && invoke->id != id) std::abort();
      if (auto* refusal = std::get_if<wire::Refusal>(&message); refusal && refusal->id != id) std::abort();
    }
  }
  return 0;
}
