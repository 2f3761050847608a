// The embedding tool run over a fixture folder: every file must come back byte for byte.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "assets/account_settings.hpp"
#include "assets/assets.hpp"

namespace fs = std::filesystem;
using korvel::assets::find;
using korvel::assets::index_html;

namespace {

// Reads the whole file in binary mode, so line endings and every byte value come back unchanged
// for comparison.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Turns each regular file's path relative to the fixture folder into a leading-slash,
// forward-slash key and expects find() to give back that exact path and content.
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
  // Guards the fixture itself: the walk must have reached five regular files.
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
  // The extension decides the type regardless of case, as logo.PNG shows, while lookup of the path
  // is case-sensitive.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto* asset = find(c.path);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->content_type, c.type);
  }
}

// Only the exact stored path matches: no trimming, query stripping, case folding, folder paths or
// index fallback for "/".
TEST(EmbeddedAssets, LookupIsExact) {
  for (const char* path : {"", "/", "index.html", "/index.html/", "/INDEX.HTML", "/assets", "/assets/",
                           "/assets/app.js?v=1", "/img/logo.png", "/missing.js", "/zzz"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(find(path), nullptr);
  }
  // find returns a pointer to the same object index_html() exposes.
  EXPECT_EQ(find("/index.html"), &index_html());
  EXPECT_EQ(index_html().path, "/index.html");
}

// The account settings file is one more file of the page, whatever UI was embedded.
TEST(AccountSettings, ServedAsJsonBesideThePage) {
  const auto* asset = find(korvel::assets::kAccountSettingsPath);
  ASSERT_NE(asset, nullptr);
  EXPECT_EQ(asset->content_type, "application/json");
  const auto json = nlohmann::json::parse(asset->data);
  for (const char* key : {"serviceUrl", "publicKey", "siteOrigin"}) EXPECT_TRUE(json.at(key).is_string()) << key;
}

// With the automation flag false the built settings pass through; with it true the service URL and
// site origin come from the environment, publicKey never does, trailing slashes leave the origin,
// and keys come out sorted.
TEST(AccountSettings, TestOverridesOnlyUnderAutomationAndOriginTrimmed) {
  using namespace korvel::assets;
  const AccountSettings built{"https://built.example", "built-key", "https://site.example"};
  auto env = [](const char* name) -> const char* {
    const std::string_view n = name;
    if (n == "KORVEL_ACCOUNT_SERVICE_URL") return "http://127.0.0.1:9";
    if (n == "KORVEL_ACCOUNT_SITE_ORIGIN") return "http://127.0.0.1:8//";
    return nullptr;
  };
  EXPECT_EQ(account_settings_json(effective_account_settings(built, false, env)),
            R"({"publicKey":"built-key","serviceUrl":"https://built.example","siteOrigin":"https://site.example"})");
  EXPECT_EQ(account_settings_json(effective_account_settings(built, true, env)),
            R"({"publicKey":"built-key","serviceUrl":"http://127.0.0.1:9","siteOrigin":"http://127.0.0.1:8"})");
  // An origin of just a slash trims to empty, and quotes and backslashes are escaped.
  EXPECT_EQ(account_settings_json({"", "k\"\\", "/"}), R"({"publicKey":"k\"\\","serviceUrl":"","siteOrigin":""})");
}

}  // namespace
