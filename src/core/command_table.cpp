#include "core/core.hpp"
#include "pty/commands.hpp"
#include "git/commands.hpp"
#include "lib/commands.hpp"
#include "local_stt/commands.hpp"

namespace korvel {

std::shared_ptr<CommandTable> make_command_table(const std::shared_ptr<PtyManager>& ptys) {
  auto table = std::make_shared<CommandTable>();
  add_pty_commands(*table, ptys);
  add_git_commands(*table);
  add_lib_commands(*table);
  add_voice_commands(*table);
  return table;
}

Core::Core(CoreOptions options)
    : events_(std::make_shared<EventBus>()),
      ptys_(std::make_shared<PtyManager>(events_, options.pty)),
      table_(make_command_table(ptys_)),
      dispatcher_(std::make_unique<Dispatcher>(table_, options.async_threads)) {}

Core::~Core() { shutdown(); }

void Core::shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  // Sessions first: a write blocked on a child that reads nothing is released when its terminal closes.
  ptys_->shutdown();
  dispatcher_->stop();
  ptys_->shutdown();
}

}  // namespace korvel
