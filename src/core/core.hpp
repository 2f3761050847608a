#pragma once
// The core as one object: the event channel, the managed state and the command table with its dispatcher.
// Transports (serve mode, the desktop window) own one Core and talk to it only through `dispatcher` and
// `events`.
#include <memory>

#include "bridge/dispatcher.hpp"
#include "bridge/events.hpp"
#include "pty/pty_manager.hpp"

namespace korvel {

struct CoreOptions {
  PtyTuning pty;
  unsigned async_threads = 4;
};

class Core {
 public:
  explicit Core(CoreOptions options = {});
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  EventBus& events() { return *events_; }
  const std::shared_ptr<EventBus>& events_ptr() { return events_; }
  PtyManager& ptys() { return *ptys_; }
  Dispatcher& dispatcher() { return *dispatcher_; }
  const CommandTable& table() const { return *table_; }

  // Stops taking commands, ends every terminal session and waits (bounded) for their threads.
  void shutdown();

 private:
  std::shared_ptr<EventBus> events_;
  std::shared_ptr<PtyManager> ptys_;
  std::shared_ptr<CommandTable> table_;
  std::unique_ptr<Dispatcher> dispatcher_;
  bool shut_down_ = false;
};

// The fixed table of every command the core serves. Each module adds its own commands.
std::shared_ptr<CommandTable> make_command_table(const std::shared_ptr<PtyManager>& ptys);

}  // namespace korvel
