// Stands in for the embedded UI when the program is built without it (C++-only builds).
#include "assets/assets.hpp"

namespace korvel::assets {
namespace {
const Asset kIndex{"/index.html", "text/html; charset=utf-8",
                   "<!doctype html><html><head><meta charset=\"utf-8\"><title>Korvel</title></head>"
                   "<body><h1>Korvel</h1><p>This build has no UI. Build it with <code>npm ci &amp;&amp; "
                   "npm run build</code> in <code>ui/</code>, then build the program again.</p></body></html>"};
}
const Asset* find_embedded(std::string_view path) { return path == kIndex.path ? &kIndex : nullptr; }
const Asset& index_html() { return kIndex; }
}  // namespace korvel::assets
