/*
 * Parses a client's WebSocket text into one ClientMessage alternative, and writes the server's
 * reply frames. Parsing never throws. Bad JSON, a non-object, a missing or unknown type and
 * malformed fields each become a Refusal. Invoke errors found after the id is known become an
 * InvokeRefusal carrying that id. The id is kept as JSON text, so result_frame can echo it byte
 * for byte.
 */
#include "serve/messages.hpp"

#include "bridge/events.hpp"

namespace korvel::serve {

// Output is compact, with no indentation or newlines, and non-ASCII is kept as UTF-8. Invalid
// UTF-8 is replaced with U+FFFD instead of throwing.
std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string unknown_type_text(const json& type) { return "unknown message type " + dump(type); }

namespace {

ClientMessage parse_invoke(const json& message) {
  const auto id = message.find("id");
  if (id == message.end() || !(id->is_number() || id->is_string())) return Refusal{std::string(kNoIdText)};
  // The id stays JSON text: 7 becomes "7" and "a" becomes "\"a\"", which result_frame later writes
  // back unchanged.
  auto id_text = dump(*id);

  const auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return InvokeRefusal{std::move(id_text), std::string(kNoCmdText)};

  // Omitted and null alike mean "no arguments": a JavaScript caller's `args: undefined` drops the key, while
  // some serialisers write null.
  const auto args = message.find("args");
  if (args == message.end() || args->is_null()) return Invoke{std::move(id_text), cmd->get<std::string>(), json::object()};
  if (!args->is_object()) return InvokeRefusal{std::move(id_text), std::string(kArgsNotObjectText)};
  return Invoke{std::move(id_text), cmd->get<std::string>(), *args};
}

ClientMessage parse_emit(const json& message) {
  const auto name = message.find("name");
  if (name == message.end() || !name->is_string()) return Refusal{std::string(kNoEventNameText)};
  if (!is_valid_event_name(name->get_ref<const std::string&>())) return Refusal{std::string(kInvalidEventNameText)};
  const auto payload = message.find("payload");
  // An emit without a payload carries null.
  return Emit{name->get<std::string>(), payload == message.end() ? json(nullptr) : *payload};
}

ClientMessage parse_flow(const json& message) {
  const auto ack = message.find("ack");
  if (ack == message.end() || !ack->is_boolean()) return Refusal{std::string(kFlowText)};
  return FlowMode{ack->get<bool>()};
}

ClientMessage parse_ack(const json& message) {
  const auto name = message.find("name");
  const auto count = message.find("count");
  // count must be a non-negative JSON integer and not zero: 3 passes, while 0, -1 and 3.5 are
  // refused.
  if (name == message.end() || !name->is_string() || count == message.end() || !count->is_number_unsigned() ||
      count->get<std::uint64_t>() == 0)
    return Refusal{std::string(kAckText)};
  return Ack{name->get<std::string>(), count->get<std::uint64_t>()};
}

}  // namespace

ClientMessage parse_client_message(std::string_view text) {
  // With exceptions off, invalid text yields a discarded value instead of throwing.
  const json message = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded()) return Refusal{std::string(kNotJsonText)};
  if (!message.is_object()) return Refusal{std::string(kNotObjectText)};
  const auto type = message.find("type");
  if (type == message.end() || !type->is_string()) return Refusal{std::string(kNoTypeText)};
  const auto& kind = type->get_ref<const std::string&>();
  if (kind == "invoke") return parse_invoke(message);
  if (kind == "emit") return parse_emit(message);
  if (kind == "flow") return parse_flow(message);
  if (kind == "ack") return parse_ack(message);
  // The type is quoted in the error, so "call" gives: unknown message type "call".
  return Refusal{unknown_type_text(*type)};
}

std::string result_frame(std::string_view id, const Answer& answer) {
  std::string out = R"({"type":"result","id":)";
  // id is inserted raw, so it must already be JSON text, as parse_invoke produces it.
  out += id;
  if (answer) {
    out += R"(,"ok":true,"value":)";
    out += dump(*answer);
  } else {
    out += R"(,"ok":false,"error":)";
    out += dump(answer.error());
  }
  out += '}';
  return out;
}

std::string error_frame(std::string_view text) { return R"({"type":"error","error":)" + dump(text) + "}"; }

std::string event_frame_head(std::string_view name) {
  // Event names are letters, digits and "-/:_" only (the bus refuses others), so they need no escaping.
  std::string out = R"({"type":"event","name":")";
  // The text stops after "payload":. The caller appends the serialised payload and then
  // kEventFrameTail.
  out += name;
  out += R"(","payload":)";
  return out;
}

}  // namespace korvel::serve
