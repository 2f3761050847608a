/*
 * Checks event names, counts undelivered bytes for back-pressure, and fans each event out to every
 * listener. emit_raw builds one shared Event and, for each listener, a DeliveryTicket that adds
 * the event's cost to its FlowGate. A listener keeps that ticket until it delivers or drops the
 * message, and destroying the ticket releases the bytes. A producer calls wait_for_room before
 * emitting more; above the high mark it blocks until releases bring the outstanding bytes down to
 * the low mark or the gate is closed.
 */
#include "bridge/events.hpp"

#include <algorithm>

namespace korvel {

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

void FlowGate::add(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  outstanding_ += bytes;
}

void FlowGate::release(std::size_t bytes) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    // Clamping keeps an over-release at zero instead of wrapping the unsigned count.
    outstanding_ -= std::min(bytes, outstanding_);
    // Example with high 100 and low 40: at 120 the producer waits; a release down to 50 wakes
    // nobody, one down to 40 does.
    wake = outstanding_ <= low_;
  }
  if (wake) cv_.notify_all();
}

bool FlowGate::wait_for_room() {
  std::unique_lock lock(mutex_);
  // At or below the high mark the caller never blocks, but once above it must wait all the way
  // down to the low mark.
  if (outstanding_ <= high_) return !closed_;
  cv_.wait(lock, [&] { return closed_ || outstanding_ <= low_; });
  return !closed_;
}

void FlowGate::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  // Waking the waiters lets a blocked producer return false instead of waiting on forever.
  cv_.notify_all();
}

bool FlowGate::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::size_t FlowGate::outstanding() const {
  std::lock_guard lock(mutex_);
  return outstanding_;
}

DeliveryTicket::DeliveryTicket(std::shared_ptr<FlowGate> gate, std::size_t bytes)
    : gate_(std::move(gate)), bytes_(bytes) {
  // A null gate means the event is outside flow control and nothing is counted.
  if (gate_) gate_->add(bytes_);
}

DeliveryTicket::DeliveryTicket(DeliveryTicket&& other) noexcept
    : gate_(std::move(other.gate_)), bytes_(std::exchange(other.bytes_, 0)) {}

DeliveryTicket& DeliveryTicket::operator=(DeliveryTicket&& other) noexcept {
  if (this != &other) {
    // This ticket's own bytes are given back before it takes the other's.
    if (gate_) gate_->release(bytes_);
    gate_ = std::move(other.gate_);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

DeliveryTicket::~DeliveryTicket() {
  if (gate_) gate_->release(bytes_);
}

bool EventBus::emit(std::string_view name, const json& payload) {
  if (!is_valid_event_name(name)) return false;
  return emit_raw(std::string(name), payload.dump());
}

bool EventBus::emit_raw(std::string name, std::string payload_json, std::shared_ptr<FlowGate> gate,
                        std::size_t cost) {
  if (!is_valid_event_name(name)) return false;
  auto event = std::make_shared<const Event>(Event{std::move(name), std::move(payload_json), gate, cost});
  // Delivery under the lock keeps one global order across emitting threads: a session's exit event can
  // never overtake the data events its reader emitted before it.
  std::lock_guard lock(mutex_);
  // Each listener gets its own ticket, so with two listeners a cost of 100 counts 200 outstanding
  // bytes.
  for (const auto& listener : listeners_) listener->on_event(event, DeliveryTicket(gate, gate ? cost : 0));
  return true;
}

void EventBus::subscribe(const std::shared_ptr<EventListener>& listener) {
  std::lock_guard lock(mutex_);
  listeners_.push_back(listener);
}

void EventBus::unsubscribe(const EventListener* listener) {
  std::lock_guard lock(mutex_);
  // Every entry holding this listener is removed.
  std::erase_if(listeners_, [&](const auto& l) { return l.get() == listener; });
}

std::size_t EventBus::listener_count() const {
  std::lock_guard lock(mutex_);
  return listeners_.size();
}

}  // namespace korvel
