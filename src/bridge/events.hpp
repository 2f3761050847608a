#pragma once
// The event channel: named events with a JSON payload, delivered to every listener (every window, every
// serve-mode client), in emit order per emitting thread.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvel {

using json = nlohmann::ordered_json;

// Letters, digits, "-", "/", ":" and "_" only.
bool is_valid_event_name(std::string_view name);

inline constexpr std::string_view kInvalidEventNameText =
    "only alphanumeric, '-', '/', ':', '_' permitted for event names";

// Back-pressure for one producer (a terminal session's output reader). Every listener holding an
// undelivered message of the producer counts its bytes as outstanding; the producer pauses above a high
// mark and resumes below a low one, so a slow consumer bounds memory instead of growing it.
class FlowGate {
 public:
  FlowGate(std::size_t high, std::size_t low) : high_(high), low_(low) {}

  void add(std::size_t bytes);
  void release(std::size_t bytes);
  // Blocks while outstanding bytes are above the high mark, until they fall to the low mark or the gate
  // is closed. Returns false when closed.
  bool wait_for_room();
  void close();
  bool closed() const;
  std::size_t outstanding() const;

 private:
  const std::size_t high_;
  const std::size_t low_;
  mutable std::mutex mutex_;  // guards outstanding_, closed_
  std::condition_variable cv_;
  std::size_t outstanding_ = 0;
  bool closed_ = false;
};

// Held by a listener for as long as it keeps a message undelivered; destroying it gives the bytes back.
class DeliveryTicket {
 public:
  DeliveryTicket() = default;
  DeliveryTicket(std::shared_ptr<FlowGate> gate, std::size_t bytes);
  DeliveryTicket(DeliveryTicket&& other) noexcept;
  DeliveryTicket& operator=(DeliveryTicket&& other) noexcept;
  DeliveryTicket(const DeliveryTicket&) = delete;
  DeliveryTicket& operator=(const DeliveryTicket&) = delete;
  ~DeliveryTicket();

 private:
  std::shared_ptr<FlowGate> gate_;
  std::size_t bytes_ = 0;
};

// One emitted event. `payload` is already serialised JSON so that a chunk is encoded once, however many
// listeners receive it.
struct Event {
  std::string name;
  std::string payload;
  std::shared_ptr<FlowGate> gate;  // null for events outside flow control
  std::size_t cost = 0;            // bytes counted against the gate per listener

  // Whether a page that acknowledges output holds this event's delivery until it has handled it.
  bool gated() const { return gate != nullptr; }
};

using EventPtr = std::shared_ptr<const Event>;

class EventListener {
 public:
  virtual ~EventListener() = default;
  // Called on the emitting thread; must not block. The ticket goes with the message until it is delivered
  // or dropped.
  virtual void on_event(const EventPtr& event, DeliveryTicket ticket) = 0;
};

class EventBus {
 public:
  // Returns false (and delivers nothing) when the name breaks the event-name rule.
  bool emit(std::string_view name, const json& payload);
  bool emit_raw(std::string name, std::string payload_json, std::shared_ptr<FlowGate> gate = nullptr,
                std::size_t cost = 0);

  void subscribe(const std::shared_ptr<EventListener>& listener);
  void unsubscribe(const EventListener* listener);
  std::size_t listener_count() const;

 private:
  mutable std::mutex mutex_;  // guards listeners_; also orders deliveries so every listener sees one order
  std::vector<std::shared_ptr<EventListener>> listeners_;
};

}  // namespace korvel
