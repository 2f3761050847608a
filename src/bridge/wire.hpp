#pragma once
// The page's wire format, shared by both transports: what a page's message means, the frames written back,
// and the ledger of terminal output a page has yet to acknowledge. Serve mode carries these messages over a
// WebSocket (`docs/serve-protocol.md` fixes that wire), the desktop window over WebKit's script message handler;
// both answer the same text for the same bad message. docs/wire.md has the format.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/dispatcher.hpp"
#include "bridge/events.hpp"

namespace korvel::wire {

using json = nlohmann::ordered_json;

// Deeper messages are refused before any tree is built: building, copying and printing a JSON tree recurse,
// and a message nested 100,000 levels deep ended the whole program by stack overflow.
inline constexpr std::size_t kMaxDepth = 64;

inline constexpr std::string_view kNotJsonText = "message is not valid JSON";
inline constexpr std::string_view kTooDeepText = "message nests deeper than 64 levels";
inline constexpr std::string_view kNotObjectText = "message is not a JSON object";
inline constexpr std::string_view kNoTypeText = "message has no type";
inline constexpr std::string_view kNoIdText = "invoke has no id (a number or a string)";
inline constexpr std::string_view kNoCmdText = "invoke has no cmd (a string)";
inline constexpr std::string_view kArgsNotObjectText = "invoke args must be an object";
inline constexpr std::string_view kNoEventNameText = "emit has no name (a string)";
inline constexpr std::string_view kFlowText = "flow needs ack (a boolean)";
inline constexpr std::string_view kAckText = "ack needs name (a string) and count (a positive integer)";
// "unknown message type \"call\""
std::string unknown_type_text(const json& type);

// {"type":"invoke","id":ID,"cmd":"NAME","args":{...}}
struct Invoke {
  std::string id;  // the caller's id as JSON text; empty where each message has its own reply
  std::string cmd;
  json args;  // always an object
};
// {"type":"emit","name":"EVENT","payload":ANY}; the name is already checked against the event-name rule.
struct Emit {
  std::string name;
  json payload;
};
// {"type":"flow","ack":true}: from now on the page acknowledges gated output once it has handled it. A
// missing `ack` means true (the desktop page sends {"type":"flow"}).
struct Flow {
  bool ack;
};
// {"type":"ack","name":"pty://data/ID","count":N}: N more deliveries of that event are handled.
struct Ack {
  std::string name;
  std::uint64_t count;
};
// A message that cannot be carried out. `id` is the invoke's id when one could be read (answered as that
// call's result), else empty (answered as a bare error).
struct Refusal {
  std::string id;
  std::string error;
};
using Message = std::variant<Invoke, Emit, Flow, Ack, Refusal>;

// Serve mode matches answers to calls by id, so an invoke must carry one; the desktop window answers each
// message through its own reply and needs none.
enum class Ids { Required, Ignored };

// Never throws. An invoke whose id can be read is answered by that id whatever else is wrong with it, even
// when the rest is not JSON. Escaped lone surrogates ("\ud800", which JSON.stringify writes for half an emoji)
// are read as U+FFFD instead of making the message unreadable.
Message parse(std::string_view text, Ids ids);

// What a quick pass over the bytes learns without building anything: nesting depth, lone surrogate escapes,
// and the top-level "type" and "id" when they are plain strings or numbers (as their JSON text).
struct Scan {
  std::size_t depth = 0;
  bool lone_surrogates = false;
  std::optional<std::string_view> type;
  std::optional<std::string_view> id;
};
Scan scan(std::string_view text);
// `text` with every escaped lone surrogate replaced by the escape of U+FFFD (the same length).
std::string replace_lone_surrogates(std::string_view text);

// JSON text of a value; invalid UTF-8 (a file read as text, a terminal title) is replaced rather than thrown.
std::string dump(const json& value);

// Serve mode's frames. {"type":"result","id":ID,"ok":true,"value":V} or {...,"ok":false,"error":"TEXT"}
std::string result_frame(std::string_view id, const Answer& answer);
// {"type":"error","error":"TEXT"}
std::string error_frame(std::string_view text);
// An event frame is head + payload + tail: the payload goes out as the emitter serialised it.
std::string event_frame_head(std::string_view name);
inline constexpr std::string_view kEventFrameTail = "}";
// The desktop window's reply to one message: {"ok":true,"value":V} or {"ok":false,"error":"TEXT"}.
std::string reply_text(const Answer& answer);
// What a refusal answers: the call's result when it names one, else a bare error.
std::string refusal_frame(const Refusal& refusal);

// What orders deliveries to a page: one terminal's output and its exit share a key (the session id), every
// other event shares the empty key. Within a key the order is kept; between keys a transport may take turns,
// so that a keystroke's echo in a quiet pane is not queued behind other panes' floods.
std::string_view delivery_key(std::string_view event_name);

// Takes the next batch off `queue`: about `limit` bytes (`size_of`), the keys (`key_of`) taking equal shares and
// each giving at least its first item, so that every key waiting goes in the next batch; each key's items keep
// their order, and what is left keeps its order too.
template <class T, class SizeOf, class KeyOf>
std::deque<T> take_fair_batch(std::deque<T>& queue, std::size_t limit, SizeOf size_of, KeyOf key_of) {
  struct Share {
    std::string key;  // a copy: the item it was read from moves
    std::size_t used = 0;
    bool closed = false;
  };
  std::vector<Share> shares;  // a handful of keys: a vector beats a map here
  auto share_of = [&](std::string_view key) -> Share& {
    for (auto& share : shares)
      if (share.key == key) return share;
    return shares.emplace_back(Share{std::string(key)});
  };
  for (const auto& item : queue) share_of(key_of(item));
  const std::size_t quota = std::max<std::size_t>(limit / std::max<std::size_t>(shares.size(), 1), 1);
  std::deque<T> taken, kept;
  for (auto& item : queue) {
    Share& share = share_of(key_of(item));
    const std::size_t size = size_of(item);
    if (!share.closed && (share.used == 0 || share.used + size <= quota)) {
      share.used += size;
      taken.push_back(std::move(item));
    } else {
      share.closed = true;  // what follows in this key waits with it
      kept.push_back(std::move(item));
    }
  }
  queue.swap(kept);
  return taken;
}

// Gated output a page has been sent and has not yet acknowledged, per event name, oldest first. `Held` keeps
// the delivery's bytes counted against its terminal (a delivery ticket, or a frame that carries one) for as
// long as it is held. One thread only (the transport's I/O or GTK thread).
//
// An acknowledgement can overtake the transport's own news that a delivery arrived (the page runs the
// listener before the script's completion comes back), so acknowledgements beyond what is held are kept as
// credit, but never more than the deliveries still on their way: a page cannot acknowledge in advance what it
// has not been sent.
template <class Held>
class AckLedger {
 public:
  bool enabled() const { return enabled_; }
  // Turning it off gives back everything held.
  void enable(bool on) {
    enabled_ = on;
    if (!on) entries_.clear();
  }
  void clear() { entries_.clear(); }

  // A gated delivery has gone to the page.
  void sent(const std::string& name) {
    if (enabled_) ++entries_[name].in_flight;
  }
  // It arrived: held until acknowledged, or given back at once when its acknowledgement came first.
  void delivered(const std::string& name, Held held) {
    auto it = entries_.find(name);
    if (!enabled_ || it == entries_.end() || it->second.in_flight == 0) return;
    Entry& e = it->second;
    --e.in_flight;
    if (e.credit > 0) --e.credit;
    else e.held.push_back(std::move(held));
    e.credit = std::min(e.credit, e.in_flight);
    tidy(it);
  }
  // It did not arrive (the script failed, the page went): nothing to hold.
  void lost(const std::string& name) {
    auto it = entries_.find(name);
    if (it == entries_.end() || it->second.in_flight == 0) return;
    Entry& e = it->second;
    --e.in_flight;
    e.credit = std::min(e.credit, e.in_flight);
    tidy(it);
  }
  void ack(const std::string& name, std::uint64_t count) {
    auto it = entries_.find(name);
    if (it == entries_.end()) return;
    Entry& e = it->second;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, e.held.size()));
    e.held.erase(e.held.begin(), e.held.begin() + static_cast<std::ptrdiff_t>(n));
    const auto extra = static_cast<std::size_t>(std::min<std::uint64_t>(count - n, e.in_flight));
    e.credit = std::min(e.credit + extra, e.in_flight);
    tidy(it);
  }

  std::size_t held(const std::string& name) const {
    auto it = entries_.find(name);
    return it == entries_.end() ? 0 : it->second.held.size();
  }

  // The oldest delivery held for each name.
  template <class Fn>
  void for_each_oldest(Fn fn) const {
    for (const auto& [name, entry] : entries_)
      if (!entry.held.empty()) fn(entry.held.front());
  }

 private:
  struct Entry {
    std::deque<Held> held;
    std::size_t in_flight = 0;
    std::size_t credit = 0;
  };
  using Map = std::unordered_map<std::string, Entry>;

  void tidy(typename Map::iterator it) {
    if (it->second.held.empty() && it->second.in_flight == 0) entries_.erase(it);
  }

  bool enabled_ = false;
  Map entries_;
};

}  // namespace korvel::wire
