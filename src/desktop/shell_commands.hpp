#pragma once
// The desktop program's built-in `plugin:<service>|<command>` commands: one table, filled by service
// (shell_window.cpp, shell_webview.cpp, shell_app.cpp), read with the core's argument reader and its texts.
// They touch GTK, so they run on the GTK thread, in the bridge's message handler; what is registered is
// exactly what the access list grants.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/args.hpp"
#include "bridge/dispatcher.hpp"

namespace korvel::desktop {

class Host;
struct Window;

// The page that called, and the program it runs in.
struct ShellCaller {
  Host& host;
  Window& window;
};

using ShellHandler = std::function<Answer(ShellCaller&, const Args&)>;

class ShellCommands {
 public:
  void add(std::string_view service, std::string_view command, ShellHandler handler);
  const ShellHandler* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, ShellHandler, std::less<>> handlers_;
};

// Every built-in command. Building the table touches no toolkit, so the access list has a window-free test.
const ShellCommands& shell_commands();
void add_window_commands(ShellCommands& table);
void add_webview_commands(ShellCommands& table);
void add_app_commands(ShellCommands& table);  // app, deep-link, event, opener, path

// GTK thread. Refuses what the window may not use or what is not registered, reads the arguments with the
// reader's texts, and never lets an exception out (it is called from a GLib callback).
Answer run_shell_command(Host& host, Window& caller, const std::string& name, const json& args);

}  // namespace korvel::desktop
