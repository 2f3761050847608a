// Desktop workspace folders through the real dispatch path, in a temporary home.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/core.hpp"
#include "test_support.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using testing::TempHome;

// Each test drives the workspace commands through the dispatcher in its own temporary home, with
// USERPROFILE removed so HOME alone decides the Desktop. desktop_ is only a path and is not
// created. Members are built in declaration order, so home_ exists before core_ is constructed and
// is destroyed after it.
class Workspace : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("USERPROFILE");
    desktop_ = home_.path() / "Desktop";
  }
  // Each helper returns the Answer untouched, so a test can read either value() or error().
  Answer call(const std::string& name, json args = json::object()) { return core_.dispatcher().call(name, args); }
  Answer resolve(const std::string& input) { return call("workspace_resolve_dir", json::object({{"input", input}})); }
  Answer create(const std::string& name) {
    return call("workspace_create_desktop_dir", json::object({{"name", name}}));
  }
  Answer list(const std::string& query) {
    return call("workspace_list_desktop_dirs", json::object({{"query", query}}));
  }

  TempHome home_;
  fs::path desktop_;
  Core core_;
};

// When both USERPROFILE and HOME are set, USERPROFILE wins. When neither is set, three different
// commands fail with the same message.
TEST_F(Workspace, FindsTheDesktopFromTheHomeVariables) {
  EXPECT_EQ(call("workspace_desktop_dir").value(), desktop_.string());  // not created, not checked
  EXPECT_FALSE(fs::exists(desktop_));
  ::setenv("USERPROFILE", "/profile", 1);
  EXPECT_EQ(call("workspace_desktop_dir").value(), "/profile/Desktop");
  ::unsetenv("USERPROFILE");
  ::unsetenv("HOME");
  EXPECT_EQ(call("workspace_desktop_dir").error(), "Could not find the user home directory");
  EXPECT_EQ(list("").error(), "Could not find the user home directory");
  EXPECT_EQ(create("x").error(), "Could not find the user home directory");
}

TEST_F(Workspace, ListsFilteredSortedFoldersOnly) {
  // Before the Desktop exists, listing fails with the OS error text and its number appended.
  EXPECT_EQ(list("").error(), "Could not read Desktop directory: No such file or directory (os error 2)");
  fs::create_directories(desktop_);
  for (const char* name : {"Project-b", "project-a", "zeta", "Alpha", "PROTO", "beta"}) fs::create_directory(desktop_ / name);
  testing::write_file(desktop_ / "project-notes.txt", "a file is never listed");
  fs::create_directories(home_.path() / "elsewhere");
  fs::create_directory_symlink(home_.path() / "elsewhere", desktop_ / "pro-link");  // a folder, following links
  fs::create_symlink(home_.path() / "missing", desktop_ / "pro-dangling");

  // Only folders are listed: a link to a folder counts, but a dangling link and a file do not.
  // Sorting ignores letter case, so "beta" precedes "pro-link" and "PROTO" follows "Project-b".
  EXPECT_EQ(list("").value(), json({"Alpha", "beta", "pro-link", "project-a", "Project-b", "PROTO", "zeta"}));
  // The query is trimmed and matched as a case-insensitive substring.
  EXPECT_EQ(list("  PRO ").value(), json({"pro-link", "project-a", "Project-b", "PROTO"}));
  EXPECT_EQ(list("nothing").value(), json::array());

  // Ten more folders make 17, yet only 12 come back. After case-insensitive sorting those are
  // Alpha, beta and dir0 to dir9, so the last is dir9.
  for (int i = 0; i < 10; ++i) fs::create_directory(desktop_ / ("dir" + std::to_string(i)));
  auto all = list("").value();
  ASSERT_EQ(all.size(), 12u);
  EXPECT_EQ(all.front(), "Alpha");
  EXPECT_EQ(all.back(), "dir9");
}

// Input follows the same cd and quote rules as normalize_dir_input. Empty input gives the Desktop,
// and a relative path is taken from the Desktop. Successes come back canonical, so "shortcut"
// resolves to the folder it links to and a trailing "/" disappears.
TEST_F(Workspace, ResolvesTypedFolders) {
  fs::create_directories(desktop_ / "projects" / "demo");
  fs::create_directories(home_.path() / "work");
  testing::write_file(desktop_ / "notes.txt", "x");
  fs::create_directory_symlink(desktop_ / "projects", desktop_ / "shortcut");
  // Expected successes are canonical because the command returns resolved paths, while the error
  // rows keep the joined, unresolved text.
  const std::string desk = fs::canonical(desktop_).string();
  const std::string work = fs::canonical(home_.path() / "work").string();
  struct Case {
    std::string input;
    std::string expected;
    bool ok;
  };
  const Case cases[] = {
      {"", desk, true},
      {" \t ", desk, true},
      {"cd projects", desk + "/projects", true},
      {"CD projects", desk + "/projects", true},
      {"projects/demo", desk + "/projects/demo", true},
      {"shortcut", desk + "/projects", true},
      {"\"" + work + "\"", work, true},
      {"'" + work + "'", work, true},
      {"cd '" + work + "/'", work, true},
      {"Cd projects", "Folder does not exist: " + desk + "/Cd projects", false},
      {"/no/such/folder", "Folder does not exist: /no/such/folder", false},
      {"notes.txt", "Path is not a folder: " + desk + "/notes.txt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto answer = resolve(c.input);
    // The stream message shows what actually came back when success differs from the row.
    ASSERT_EQ(answer.has_value(), c.ok) << (answer ? answer->dump() : answer.error());
    EXPECT_EQ(c.ok ? answer->get<std::string>() : answer.error(), c.expected);
  }
}

TEST_F(Workspace, CreatesOneFolderOnTheDesktop) {
  // The Desktop is not created on demand, so creating a workspace fails until it exists.
  EXPECT_EQ(create("app").error(), "Could not create workspace folder: No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(desktop_));
  fs::create_directories(desktop_);
  const std::string desk = fs::canonical(desktop_).string();
  // The name is trimmed and joined to the canonical Desktop path.
  EXPECT_EQ(create("  my app \n").value(), desk + "/my app");
  EXPECT_TRUE(fs::is_directory(desktop_ / "my app"));
  // cd and quotes are removed as for typed folders. "..." is an allowed folder name, unlike "."
  // and "..".
  EXPECT_EQ(create("cd \"...\"").value(), desk + "/...");
  // A plain file here lets the last refused row reach the not-a-folder case.
  testing::write_file(desktop_ / "file", "x");

  // Refused are: a name empty after trimming and unquoting; any Windows-forbidden or control
  // character, including tab, C1 and NUL; a name that is only "." or ".."; and a name already
  // taken. These errors show the Desktop path joined, not canonical.
  const std::pair<std::string, std::string> refused[] = {
      {"", "Workspace name is required"},
      {"  ''  ", "Workspace name is required"},
      {"a:b", "Workspace name contains characters Windows cannot use in folder names"},
      {"a\tb", "Workspace name contains characters Windows cannot use in folder names"},
      {"a/b", "Workspace name contains characters Windows cannot use in folder names"},
      {"../escape", "Workspace name contains characters Windows cannot use in folder names"},
      {"a\u0090b", "Workspace name contains characters Windows cannot use in folder names"},
      {std::string("a\0b", 3), "Workspace name contains characters Windows cannot use in folder names"},
      {"..", "Workspace name must be a folder name"},
      {".", "Workspace name must be a folder name"},
      {"my app", "Folder already exists: " + desktop_.string() + "/my app"},
      {"file", "Path already exists and is not a folder: " + desktop_.string() + "/file"},
  };
  for (const auto& [name, error] : refused) {
    SCOPED_TRACE(name);
    EXPECT_EQ(create(name).error(), error);
  }
  // "../escape" was refused, so nothing appeared beside the Desktop.
  EXPECT_FALSE(fs::exists(home_.path() / "escape"));
}

}  // namespace
}  // namespace korvel

namespace korvel {
namespace {

// The argument keys are the contract with the UI: each is read by name, in order, with the reader's texts.
TEST(LibCommands, ReadTheirArgumentsByName) {
  // For each command the arguments start empty. Each key in turn is first missing, then set to an
  // integer, then given a value of the right type so the next key is reached. The errors thus pin
  // both the key names and the order in which they are read.
  TempHome home;
  Core core;
  const std::pair<const char*, std::vector<const char*>> commands[] = {
      {"workspace_list_desktop_dirs", {"query"}},
      {"workspace_resolve_dir", {"input"}},
      {"workspace_create_desktop_dir", {"name"}},
      {"project_list_dir", {"root", "relative"}},
      {"project_read_file", {"root", "relative"}},
      {"project_write_file", {"root", "relative", "contents"}},
      {"copy_file_to_dir", {"source", "destDir"}},
      {"save_bytes_to_dir", {"bytes", "filename", "destDir"}},
      {"save_bytes_to_temp", {"bytes", "filename"}},
      {"memory_read", {"workspace", "file"}},
      {"memory_save_note", {"workspace", "file", "contents"}},
      {"memory_delete", {"workspace", "file"}},
      {"memory_write_index", {"workspace", "contents"}},
      {"memory_sync_project", {"projectRoot", "contents"}},
  };
  for (const auto& [name, keys] : commands) {
    json args = json::object();
    // Copying into std::string makes key == "bytes" compare text rather than pointers.
    for (const std::string key : keys) {
      SCOPED_TRACE(std::string(name) + " " + key);
      EXPECT_EQ(core.dispatcher().call(name, args).error(), fmt::format("invalid args `{0}` for command `{1}`: command {1} missing required key {0}", key, name));
      args[key] = 7;
      EXPECT_EQ(core.dispatcher().call(name, args).error(),
                fmt::format("invalid args `{0}` for command `{1}`: invalid type: integer `7`, expected {2}", key, name,
                            key == "bytes" ? "a sequence" : "a string"));
      args[key] = key == "bytes" ? json::array() : json("x");
    }
  }
  // These commands take no arguments and succeed with an empty object in a fresh home.
  for (const char* name : {"workspace_desktop_dir", "memory_root", "memory_list_all"})
    EXPECT_TRUE(core.dispatcher().call(name, json::object()).has_value()) << name;
}

}  // namespace
}  // namespace korvel
