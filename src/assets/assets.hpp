#pragma once
// The built UI, embedded in the program at build time.
#include <string_view>

namespace korvel::assets {

struct Asset {
  std::string_view path;          // "/index.html", "/assets/index-abc123.js"
  std::string_view content_type;  // "text/html; charset=utf-8"
  std::string_view data;
};

// Exact path lookup; null when the path is not an embedded asset.
const Asset* find(std::string_view path);

// The page every unknown path answers.
const Asset& index_html();

}  // namespace korvel::assets
