#pragma once
// The desktop program: Korvel's window over the same core serve mode uses. The only header the program's
// main() needs; GTK and WebKit stay inside src/desktop.
#include <string>
#include <vector>

namespace korvel::desktop {

// Whether `args` (without the program name) ask for the window rather than a subcommand: none, a korvel:
// URL handed over by the system, or the window's own options.
bool wants_desktop(const std::vector<std::string>& args);

// Runs until the last window closes. `argv` is the full command line.
int run(int argc, char** argv);

}  // namespace korvel::desktop
