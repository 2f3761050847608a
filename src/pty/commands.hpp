#pragma once
#include <memory>

#include "bridge/dispatcher.hpp"
#include "pty/pty_manager.hpp"

namespace korvel {

// pty_spawn, pty_write, pty_resize, pty_kill, pty_list, pty_usage.
void add_pty_commands(CommandTable& table, const std::shared_ptr<PtyManager>& ptys);

}  // namespace korvel
