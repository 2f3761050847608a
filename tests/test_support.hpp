/*
 * Gives each test a throwaway HOME folder, small helpers to read and write files, a polling wait,
 * and an EventRecorder that keeps every event a listener receives. Tests use the recorder to read
 * back a session's decoded output or its exit payload. TempHome swaps HOME in its constructor and
 * puts back the earlier value in its destructor, so it must outlive anything that reads HOME. All
 * of EventRecorder's methods take one mutex. on_event notifies a condition variable, which wakes
 * wait_exit as events arrive, while wait_output polls instead.
 */
#pragma once
// Shared fixtures: a temporary home per test and a listener that records every event.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/base64.hpp"
#include "bridge/events.hpp"

namespace korvel::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A fresh folder standing in for the user's home; HOME points at it for the test's life.
class TempHome {
 public:
  TempHome() {
    // mkdtemp replaces the trailing XXXXXX in place, so the template lives in a mutable string and
    // already holds the created path when the call succeeds.
    std::string tmpl = (fs::temp_directory_path() / "korvel-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
    // Only a HOME that was set is remembered, and only that one is restored by the destructor.
    if (const char* h = std::getenv("HOME")) old_home_ = h;
    ::setenv("HOME", path_.c_str(), 1);
  }
  ~TempHome() {
    if (old_home_) ::setenv("HOME", old_home_->c_str(), 1);
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  std::optional<std::string> old_home_;
};

// Reads the whole file as raw bytes, with no newline translation.
inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const fs::path& p, const std::string& content) {
  std::ofstream out(p, std::ios::binary);
  out << content;
}

// Polls `done` until it holds or the deadline passes.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
  // The final done() after the loop means a condition that became true during the last 2 ms sleep
  // still counts as met.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return done();
}

class EventRecorder : public EventListener {
 public:
  struct Record {
    std::string name;
    nlohmann::ordered_json payload;
  };

  // The payload text is parsed into ordered_json, which keeps the event's key order. The notify
  // happens after the lock is released, so woken waiters can take the mutex at once.
  void on_event(const EventPtr& event, DeliveryTicket) override {
    {
      std::lock_guard lock(mutex_);
      events_.push_back({event->name, nlohmann::ordered_json::parse(event->payload)});
    }
    cv_.notify_all();
  }

  std::vector<Record> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // Every byte of the session's data events, decoded, in order.
  std::string output(const std::string& id) const {
    std::string out;
    std::lock_guard lock(mutex_);
    for (const auto& e : events_) {
      if (e.name != "pty://data/" + id) continue;
      auto bytes = base64::decode(e.payload.get<std::string>());
      out.append(bytes->begin(), bytes->end());
    }
    return out;
  }

  // Returns the payload of the first exit event for the session, or nullopt if none has arrived
  // yet.
  std::optional<nlohmann::ordered_json> exit_of(const std::string& id) const {
    std::lock_guard lock(mutex_);
    for (const auto& e : events_)
      if (e.name == "pty://exit/" + id) return e.payload;
    return std::nullopt;
  }

  bool wait_exit(const std::string& id, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mutex_);
    // The predicate is checked before waiting and again under the lock on each notification, so an
    // exit recorded before this call returns true at once.
    return cv_.wait_for(lock, timeout, [&] {
      for (const auto& e : events_)
        if (e.name == "pty://exit/" + id) return true;
      return false;
    });
  }

  bool wait_output(const std::string& id, const std::string& needle, std::chrono::milliseconds timeout = 10s) {
    // This polls output() every 2 ms until the deadline, decoding all data events again on each
    // poll.
    return eventually([&] { return output(id).find(needle) != std::string::npos; }, timeout);
  }

 private:
  // The mutex is mutable so that the const readers events, output and exit_of can lock it.
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Record> events_;
};

}  // namespace korvel::testing
