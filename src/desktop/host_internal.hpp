#pragma once
// What the desktop program's own files share; nothing outside src/desktop includes this.
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "base/user_dirs.hpp"
#include "desktop/host.hpp"

namespace korvel::desktop {

// The window program itself, behind the module's entry point: runs until the last window closes.
int run_window(int argc, char** argv);

// An XDG base folder; GLib's home when the environment names none.
std::string user_dir(user_dirs::Xdg which);

// Milliseconds since the process began (exec, to the clock tick), on the monotonic clock: start-up
// milestones are logged at debug with it, to show what holds the first frame back.
double ms_since_start();
void startup_mark(std::string_view what);

// The page's scheme, korvel-app://localhost/: the embedded UI, index.html for every unknown path.
void serve_asset(WebKitURISchemeRequest* request, gpointer);

// Gives a window's content manager the bridge: the page script and the `korvel` message handler.
void install_bridge(WebKitUserContentManager* content, Window& window);

}  // namespace korvel::desktop
