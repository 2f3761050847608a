// The embedding tool run over a fixture folder: every file must come back byte for byte.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "assets/assets.hpp"

namespace fs = std::filesystem;
using korvel::assets::find;
using korvel::assets::index_html;

namespace {

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EmbeddedAssets, EveryFileComesBackExactly) {
  const fs::path dist = KORVEL_FIXTURE_DIST;
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    const std::string path = "/" + fs::relative(entry.path(), dist).generic_string();
    SCOPED_TRACE(path);
    const auto* asset = find(path);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->path, path);
    EXPECT_EQ(asset->data, read_bytes(entry.path()));
    ++files;
  }
  EXPECT_EQ(files, 5);
}

TEST(EmbeddedAssets, ContentTypesFollowTheExtension) {
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/app.js", "text/javascript; charset=utf-8"},
      {"/img/logo.PNG", "image/png"},
      {"/docs/read me.txt", "text/plain; charset=utf-8"},
      {"/assets/all-bytes.bin", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto* asset = find(c.path);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->content_type, c.type);
  }
}

TEST(EmbeddedAssets, LookupIsExact) {
  for (const char* path : {"", "/", "index.html", "/index.html/", "/INDEX.HTML", "/assets", "/assets/",
                           "/assets/app.js?v=1", "/img/logo.png", "/missing.js", "/zzz"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(find(path), nullptr);
  }
  EXPECT_EQ(find("/index.html"), &index_html());
  EXPECT_EQ(index_html().path, "/index.html");
}

}  // namespace
