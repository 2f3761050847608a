// Placeholder until the UI embedding is generated.
#include "assets/assets.hpp"

namespace korvel::assets {
namespace {
const Asset kIndex{"/index.html", "text/html; charset=utf-8",
                   "<!doctype html><html><head><title>Korvel</title></head><body>Korvel</body></html>"};
}
const Asset* find(std::string_view path) { return path == kIndex.path ? &kIndex : nullptr; }
const Asset& index_html() { return kIndex; }
}  // namespace korvel::assets
