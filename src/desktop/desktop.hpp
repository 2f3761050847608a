#pragma once
// The desktop program: Korvel's window over the same core serve mode uses. The only header the program's
// main() needs. GTK and WebKit live in a module of their own (korvel-desktop.so), loaded only when a
// window opens: a process that serves a browser never maps them.
#include <string>
#include <vector>

namespace korvel::desktop {

// Whether `args` (without the program name) ask for the window rather than a subcommand: none, a korvel:
// URL handed over by the system, or the window's own options.
bool wants_desktop(const std::vector<std::string>& args);

// Loads the window's module and runs until the last window closes. `argv` is the full command line.
int run(int argc, char** argv);

// The module's file name, looked for beside the program, then in the install's library folder.
inline constexpr const char* kModuleFile = "korvel-desktop.so";
// The one symbol the module exports: int (int argc, char** argv).
inline constexpr const char* kModuleEntry = "korvel_desktop_main";

}  // namespace korvel::desktop
