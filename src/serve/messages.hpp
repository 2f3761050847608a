#pragma once
// The WebSocket bridge's messages (SERVE-PROTOCOL.md): what a client's text means, and the server's frames,
// written by hand so that a key order and an already serialised event payload are kept as they are.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "bridge/dispatcher.hpp"

namespace korvel::serve {

using json = nlohmann::ordered_json;

// Answered as {"type":"error","error":TEXT}; the connection stays open.
inline constexpr std::string_view kNotJsonText = "message is not valid JSON";
inline constexpr std::string_view kNotObjectText = "message is not a JSON object";
inline constexpr std::string_view kNoTypeText = "message has no type";
inline constexpr std::string_view kNoIdText = "invoke has no id (a number or a string)";
inline constexpr std::string_view kNoEventNameText = "emit has no name (a string)";
inline constexpr std::string_view kFlowText = "flow needs ack (a boolean)";
inline constexpr std::string_view kAckText = "ack needs name (a string) and count (a positive integer)";
// "unknown message type \"call\""
std::string unknown_type_text(const json& type);

// Answered as a result with ok false: the invoke names its id, so the caller's promise can settle.
inline constexpr std::string_view kNoCmdText = "invoke has no cmd (a string)";
inline constexpr std::string_view kArgsNotObjectText = "invoke args must be an object";

struct Invoke {
  std::string id;  // the client's id, as JSON text
  std::string cmd;
  json args;
};
struct Emit {
  std::string name;  // already checked against the event-name rule
  json payload;
};
// {"type":"flow","ack":true}: from now on the client acknowledges terminal output once it has handled it.
struct FlowMode {
  bool ack;
};
// {"type":"ack","name":"pty://data/ID","count":N}: N more deliveries of that event are handled.
struct Ack {
  std::string name;
  std::uint64_t count;
};
struct Refusal {
  std::string error;
};
struct InvokeRefusal {
  std::string id;
  std::string error;
};
using ClientMessage = std::variant<Invoke, Emit, FlowMode, Ack, Refusal, InvokeRefusal>;

ClientMessage parse_client_message(std::string_view text);

// {"type":"result","id":ID,"ok":true,"value":V} or {"type":"result","id":ID,"ok":false,"error":"TEXT"}
std::string result_frame(std::string_view id, const Answer& answer);
// {"type":"error","error":"TEXT"}
std::string error_frame(std::string_view text);
// An event frame is head + payload + "}": the payload is sent as the emitter serialised it.
std::string event_frame_head(std::string_view name);
inline constexpr std::string_view kEventFrameTail = "}";

// JSON text of a value; invalid UTF-8 (a file read as text, a terminal title) is replaced rather than thrown.
std::string dump(const json& value);

}  // namespace korvel::serve
