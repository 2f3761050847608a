#pragma once
// What the desktop program's own files share; nothing outside src/desktop includes this.
#include <string>

#include <webkit2/webkit2.h>

#include "base/user_dirs.hpp"
#include "desktop/host.hpp"

namespace korvel::desktop {

// An XDG base folder; GLib's home when the environment names none.
std::string user_dir(user_dirs::Xdg which);

// The page's scheme, korvel-app://localhost/: the embedded UI, index.html for every unknown path.
void serve_asset(WebKitURISchemeRequest* request, gpointer);

// Gives a window's content manager the bridge: the page script and the `korvel` message handler.
void install_bridge(WebKitUserContentManager* content, Window& window);

}  // namespace korvel::desktop
