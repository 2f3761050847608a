#include "bridge/wire.hpp"

namespace korvel::wire {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of the four hex digits at `at`, or -1.
int hex4(std::string_view text, std::size_t at) {
  // Fewer than four characters left counts as not hex, just like a bad digit.
  if (at + 4 > text.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const int d = hex_digit(text[i]);
    if (d < 0) return -1;
    value = value * 16 + d;
  }
  return value;
}

bool is_high(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Skips the string that starts with the quote at `at`; returns the index after its closing quote (or the
// end). `on_lone(i)` is called with the index of the four hex digits of every escaped lone surrogate.
template <class OnLone>
std::size_t skip_string(std::string_view text, std::size_t at, OnLone on_lone) {
  // Searching only for quotes and backslashes skips ordinary characters in one step.
  std::size_t i = at + 1;
  for (;;) {
    i = text.find_first_of("\"\\", i);
    if (i == std::string_view::npos) return text.size();
    if (text[i] == '"') return i + 1;
    // A backslash as the last character means the string never closes.
    if (i + 1 >= text.size()) return text.size();
    // Two-character escapes such as \" are stepped over whole, so an escaped quote does not end
    // the string.
    if (text[i + 1] != 'u') {
      i += 2;
      continue;
    }
    const int unit = hex4(text, i + 2);
    if (is_high(unit)) {
      const bool paired = i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u' && is_low(hex4(text, i + 8));
      if (paired) {
        i += 12;
        continue;
      }
      on_lone(i + 2);
    } else if (is_low(unit)) {
      on_lone(i + 2);
    }
    // Bad hex skips only the backslash and u, so the characters after them are scanned again.
    i += unit < 0 ? 2 : 6;
  }
}

bool is_number_char(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// An id read by the scan, as the JSON text a result names it by; empty when it is not a string or number.
std::string readable_id(std::optional<std::string_view> raw) {
  if (!raw) return {};
  const std::string text = replace_lone_surrogates(*raw);
  // The raw token may contain lone surrogates, so it is repaired before parsing; dumping the
  // result gives the id its canonical text, so a raw 1.50 comes back as 1.5.
  const json id = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!id.is_string() && !id.is_number()) return {};
  return dump(id);
}

Message parse_invoke(json& message, Ids ids) {
  std::string id;
  if (ids == Ids::Required) {
    const auto it = message.find("id");
    if (it == message.end() || !(it->is_number() || it->is_string())) return Refusal{{}, std::string(kNoIdText)};
    // The dumped text is how result frames name this call, so id 7 becomes 7 and id "x" becomes
    // "x" with its quotes.
    id = dump(*it);
  }
  const auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return Refusal{std::move(id), std::string(kNoCmdText)};
  // Omitted and null alike mean "no arguments": a JavaScript caller's `args: undefined` drops the key, while
  // some serialisers write null.
  const auto args = message.find("args");
  if (args == message.end() || args->is_null())
    return Invoke{std::move(id), std::move(cmd->get_ref<std::string&>()), json::object()};
  if (!args->is_object()) return Refusal{std::move(id), std::string(kArgsNotObjectText)};
  return Invoke{std::move(id), std::move(cmd->get_ref<std::string&>()), std::move(*args)};
}

Message parse_emit(json& message) {
  const auto name = message.find("name");
  if (name == message.end() || !name->is_string()) return Refusal{{}, std::string(kNoEventNameText)};
  if (!is_valid_event_name(name->get_ref<const std::string&>()))
    return Refusal{{}, std::string(kInvalidEventNameText)};
  const auto payload = message.find("payload");
  // A missing payload becomes JSON null.
  return Emit{std::move(name->get_ref<std::string&>()), payload == message.end() ? json() : std::move(*payload)};
}

Message parse_flow(const json& message) {
  const auto ack = message.find("ack");
  // A flow message without ack means ack is on.
  if (ack == message.end()) return Flow{true};
  if (!ack->is_boolean()) return Refusal{{}, std::string(kFlowText)};
  return Flow{ack->get<bool>()};
}

Message parse_ack(json& message) {
  const auto name = message.find("name");
  const auto count = message.find("count");
  // count must be stored as an unsigned, non-zero integer, so a negative, float or zero count is
  // refused.
  if (name == message.end() || !name->is_string() || count == message.end() || !count->is_number_unsigned() ||
      count->get<std::uint64_t>() == 0)
    return Refusal{{}, std::string(kAckText)};
  return Ack{std::move(name->get_ref<std::string&>()), count->get<std::uint64_t>()};
}

}  // namespace

std::string unknown_type_text(const json& type) { return "unknown message type " + dump(type); }

// scan never rejects anything: it just reads whatever it can from malformed text.
Scan scan(std::string_view text) {
  Scan out;
  std::size_t depth = 0;
  bool top_object = false;  // the message is an object, and its members are being read
  bool expect_key = false;
  std::string_view key;
  auto member = [&](std::string_view value) {
    // Keys are compared as raw tokens with their quotes, so an escaped spelling of "type" or "id"
    // does not match.
    if (key == "\"type\"") out.type = value;
    else if (key == "\"id\"") out.id = value;
  };
  const auto note_lone = [&](std::size_t) { out.lone_surrogates = true; };
  bool started = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      const std::size_t start = i;
      i = skip_string(text, i, note_lone);
      // Only members of the top-level object are recorded, so a nested "id" is ignored.
      if (top_object && depth == 1) {
        const auto token = text.substr(start, i - start);
        if (expect_key) key = token;
        else member(token);
      }
      started = true;
      continue;
    }
    // Number values are taken raw; true, false and null are never recorded as members.
    if (top_object && depth == 1 && !expect_key && (c == '-' || (c >= '0' && c <= '9'))) {
      const std::size_t start = i;
      while (i < text.size() && is_number_char(text[i])) ++i;
      member(text.substr(start, i - start));
      continue;
    }
    switch (c) {
      case '{':
      case '[':
        // Members are read only when the first non-whitespace character is an opening brace.
        if (!started && c == '{') {
          top_object = true;
          expect_key = true;
        }
        started = true;
        // Brackets and braces both count, so [[{}]] has a depth of 3.
        out.depth = std::max(out.depth, ++depth);
        break;
      case '}':
      case ']':
        // Brackets after the message still count towards depth, but their members are no longer
        // read.
        if (depth > 0 && --depth == 0) top_object = false;  // anything after the message is not read
        break;
      case ':':
        if (depth == 1) expect_key = false;
        break;
      case ',':
        if (depth == 1) {
          expect_key = true;
          // Each comma at the top level starts a new member, so the previous key is forgotten.
          key = {};
        }
        break;
      case ' ':
      case '\t':
      case '\n':
      case '\r':
        break;
      default:
        started = true;
    }
    ++i;
  }
  return out;
}

std::string replace_lone_surrogates(std::string_view text) {
  std::string out(text);
  std::size_t i = 0;
  while ((i = text.find('"', i)) != std::string_view::npos)
    i = skip_string(text, i, [&](std::size_t at) { out.replace(at, 4, "fffd"); });
  return out;
}

Message parse(std::string_view text, Ids ids) {
  const Scan scanned = scan(text);
  // Past this point an invoke is answered by its id when one can be read, so the caller's promise settles.
  auto refuse = [&](std::string_view error) -> Message {
    // An id is recovered only when the raw type token is exactly "invoke" and ids are required.
    const bool invoke = ids == Ids::Required && scanned.type == "\"invoke\"";
    return Refusal{invoke ? readable_id(scanned.id) : std::string(), std::string(error)};
  };
  // Depth is checked on the raw scan before parsing, so deeply nested text never reaches the
  // parser.
  if (scanned.depth > kMaxDepth) return refuse(kTooDeepText);
  std::string repaired;
  if (scanned.lone_surrogates) repaired = replace_lone_surrogates(text);
  json message = json::parse(scanned.lone_surrogates ? std::string_view(repaired) : text, nullptr,
                             /*allow_exceptions=*/false);
  if (message.is_discarded()) return refuse(kNotJsonText);
  // Once the text has parsed, a non-object carries no type and is refused without an id.
  if (!message.is_object()) return Refusal{{}, std::string(kNotObjectText)};
  const auto type = message.find("type");
  if (type == message.end() || !type->is_string()) return Refusal{{}, std::string(kNoTypeText)};
  const auto& kind = type->get_ref<const std::string&>();
  if (kind == "invoke") return parse_invoke(message, ids);
  if (kind == "emit") return parse_emit(message);
  if (kind == "flow") return parse_flow(message);
  if (kind == "ack") return parse_ack(message);
  return Refusal{{}, unknown_type_text(*type)};
}

// Invalid UTF-8 bytes become U+FFFD instead of throwing, and non-ASCII text is not escaped.
std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string result_frame(std::string_view id, const Answer& answer) {
  std::string out = R"({"type":"result","id":)";
  // The id is inserted as it stands, so it must already be JSON text, such as dump's output.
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

std::string_view delivery_key(std::string_view event_name) {
  for (std::string_view prefix : {std::string_view("pty://data/"), std::string_view("pty://exit/")})
    if (event_name.starts_with(prefix)) return event_name.substr(prefix.size());
  return {};
}

std::string event_frame_head(std::string_view name) {
  // Event names are letters, digits and "-/:_" only (the bus refuses others), so they need no escaping.
  std::string out = R"({"type":"event","name":")";
  out += name;
  // The frame is left open after "payload":, for the caller to append the payload and the closing
  // brace.
  out += R"(","payload":)";
  return out;
}

std::string reply_text(const Answer& answer) {
  // Unlike result_frame, this carries neither a type nor an id.
  if (answer) return R"({"ok":true,"value":)" + dump(*answer) + "}";
  return R"({"ok":false,"error":)" + dump(answer.error()) + "}";
}

std::string refusal_frame(const Refusal& refusal) {
  // With no id to answer by, a refusal becomes an error frame; with one, it becomes a failed
  // result.
  if (refusal.id.empty()) return error_frame(refusal.error);
  return result_frame(refusal.id, fail(refusal.error));
}

}  // namespace korvel::wire
