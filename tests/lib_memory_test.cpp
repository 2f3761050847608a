// The memory vault and the project memory file through the real dispatch path, in a temporary home.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/core.hpp"
#include "test_support.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using testing::TempHome;

// The exact text memory_sync_project writes into a new .korvel/.gitignore: a comment line and "*",
// which ignores everything in that folder.
constexpr std::string_view kGitignore = "# Korvel agent memory \u2014 not version controlled\n*\n";

class Memory : public ::testing::Test {
 protected:
  // With USERPROFILE cleared, the vault is found from the home folder alone, which here is the
  // temporary home.
  void SetUp() override {
    ::unsetenv("USERPROFILE");
    vault_ = home_.path() / ".korvel" / "memory";
  }
  Answer call(const std::string& name, json args = json::object()) { return core_.dispatcher().call(name, args); }
  Answer save(const std::string& ws, const std::string& file, const std::string& contents) {
    return call("memory_save_note", {{"workspace", ws}, {"file", file}, {"contents", contents}});
  }
  Answer read(const std::string& ws, const std::string& file) {
    return call("memory_read", {{"workspace", ws}, {"file", file}});
  }
  Answer remove(const std::string& ws, const std::string& file) {
    return call("memory_delete", {{"workspace", ws}, {"file", file}});
  }
  Answer sync(const std::string& root, const std::string& contents) {
    return call("memory_sync_project", {{"projectRoot", root}, {"contents", contents}});
  }
  // Sets a note's last write time, in milliseconds since 1970.
  static void set_mtime(const fs::path& p, std::int64_t ms) {
    // Splits milliseconds into seconds and nanoseconds: 5'000'123 gives {5000, 123'000'000}.
    // Access and modification times get the same value. For -5'000, the division truncates to -5
    // seconds and 0 nanoseconds.
    const struct timespec times[2] = {{ms / 1000, (ms % 1000) * 1'000'000}, {ms / 1000, (ms % 1000) * 1'000'000}};
    // With flags 0, utimensat follows links and stamps the file itself. A failure here stops the
    // test.
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  }

  TempHome home_;
  fs::path vault_;
  // Built after home_, so the vault it finds lies in the temporary home.
  Core core_;
};

TEST_F(Memory, FindsTheVaultInTheHomeFolder) {
  // Asking for the root also creates the vault folder.
  EXPECT_EQ(call("memory_root").value(), vault_.string());
  EXPECT_TRUE(fs::is_directory(vault_));
  ::unsetenv("HOME");
  // With neither HOME nor USERPROFILE set, every vault command fails with this message, reads
  // included.
  for (const char* command : {"memory_root", "memory_list_all"}) EXPECT_EQ(call(command).error(), "Could not find the user home directory");
  EXPECT_EQ(read("w", "a.md").error(), "Could not find the user home directory");
  ::setenv("USERPROFILE", (home_.path() / "profile").c_str(), 1);
  // USERPROFILE is used when HOME is missing, and the vault goes under it.
  EXPECT_EQ(call("memory_root").value(), (home_.path() / "profile" / ".korvel" / "memory").string());
  ::unsetenv("USERPROFILE");
}

TEST_F(Memory, SavesReadsAndDeletesNotes) {
  // The workspace "My App" becomes the folder "My-App".
  EXPECT_EQ(read("My App", "plan.md").value(), "");  // missing: empty, not an error
  // The file name is trimmed, and the contents are stored byte for byte, UTF-8 included.
  EXPECT_EQ(save("My App", "  plan.md ", "# Plan\n\u00E9t\u00E9\n").value(), nullptr);
  EXPECT_EQ(testing::read_file(vault_ / "My-App" / "plan.md"), "# Plan\n\u00E9t\u00E9\n");
  EXPECT_EQ(read("My-App", "plan.md").value(), "# Plan\n\u00E9t\u00E9\n");  // a slug is its own slug
  // Saving empty contents keeps an empty note, and it reads back empty.
  EXPECT_EQ(save("My App", "plan.md", "").value(), nullptr);
  EXPECT_EQ(read("My App", "plan.md").value(), "");
  EXPECT_EQ(remove("My App", "plan.md").value(), nullptr);
  EXPECT_FALSE(fs::exists(vault_ / "My-App" / "plan.md"));
  // Deleting a note that is already gone still succeeds.
  EXPECT_EQ(remove("My App", "plan.md").value(), nullptr);
  // Only ".md" names are accepted; an empty name has its own error.
  EXPECT_EQ(save("My App", "todo.txt", "x").error(), "Note files must end with .md");
  EXPECT_EQ(read("My App", "").error(), "Note file name is required");

  // A link inside the vault is followed; deleting removes the link, never what it leads to.
  ASSERT_EQ(save("other", "real.md", "real").value(), nullptr);
  fs::create_symlink(vault_ / "other" / "real.md", vault_ / "My-App" / "alias.md");
  // The link's target is another note inside the vault, so reads and saves pass through to it.
  EXPECT_EQ(read("My App", "alias.md").value(), "real");
  EXPECT_EQ(save("My App", "alias.md", "through").value(), nullptr);
  EXPECT_EQ(testing::read_file(vault_ / "other" / "real.md"), "through");
  EXPECT_EQ(remove("My App", "alias.md").value(), nullptr);
  // symlink_status looks at the link itself, so this proves the link is gone rather than its
  // target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(vault_ / "My-App" / "alias.md")));
  EXPECT_TRUE(fs::exists(vault_ / "other" / "real.md"));
  // A dangling link is replaced, never written through.
  fs::create_symlink(home_.path() / "planted.md", vault_ / "My-App" / "dangling.md");
  // A dangling link reads as a missing note, which is an empty string.
  EXPECT_EQ(read("My App", "dangling.md").value(), "");
  EXPECT_EQ(save("My App", "dangling.md", "x").value(), nullptr);
  // The save replaces the link inside the vault rather than creating its target.
  EXPECT_FALSE(fs::exists(home_.path() / "planted.md"));
}

TEST_F(Memory, ReadsNotesUpToTheEditorLimit) {
  // 4'194'304 bytes (4 MiB) is the largest note the editor takes; one byte more is refused.
  const std::string limit(4'194'304, 'n');
  fs::create_directories(vault_ / "w");
  testing::write_file(vault_ / "w" / "limit.md", limit);
  testing::write_file(vault_ / "w" / "over.md", limit + "n");
  testing::write_file(vault_ / "w" / "latin1.md", "caf\xE9");
  fs::create_directory(vault_ / "w" / "dir.md");
  EXPECT_EQ(read("w", "limit.md").value().get<std::string>().size(), limit.size());
  EXPECT_EQ(read("w", "over.md").error(), "Note is larger than the memory editor limit");
  // Notes must be valid UTF-8; this one ends in a byte that is not valid UTF-8 on its own.
  EXPECT_EQ(read("w", "latin1.md").error(), "Could not read note: stream did not contain valid UTF-8");
  // A folder named like a note reads as empty. Deleting it does nothing, so the folder survives.
  EXPECT_EQ(read("w", "dir.md").value(), "");
  EXPECT_EQ(remove("w", "dir.md").value(), nullptr);
  EXPECT_TRUE(fs::is_directory(vault_ / "w" / "dir.md"));
}

TEST_F(Memory, ListsNotesNewestFirstWithTitles) {
  // An empty vault lists nothing.
  EXPECT_EQ(call("memory_list_all").value(), json::array());
  struct Note {
    const char* workspace;
    const char* file;
    std::string content;
    std::int64_t mtime_ms;
    const char* title;  // null: never listed
  };
  // The title is taken from the first "#" heading with text near the top of the note. Without one,
  // it comes from the file name without ".md", with "-" and "_" read as spaces. If that leaves
  // nothing, as for "-_.md", the whole name is the title. "deep.md" has its heading after 80 blank
  // lines, too far down. "Notes.MD" shows that the extension match ignores case, while index.md in
  // any case and non-.md files are skipped.
  const Note notes[] = {
      {"a", "release.md", "\n  ## Release plan  \r\nbody", 5'000'123, "Release plan"},
      {"a", "fix-login_bug.md", "no heading\n#\n  ##   \n", 4'000'000, "fix login bug"},
      {"b", "Notes.MD", "#Tight", 6'000'000, "Tight"},
      {"b", "-_.md", "", 3'000'000, "-_.md"},
      {"b", "deep.md", std::string(40 * 2, '\n') + "# Too deep", 2'000'000, "deep"},
      {"b", "bad.md", "# Heading\n\xFF", 1'000'000, "bad"},  // not UTF-8: the name gives the title
      {"b", "old.md", "# Old", -5'000, "Old"},
      {"b", "index.md", "# Index", 9'000'000, nullptr},
      {"b", "INDEX.MD", "# Index", 9'000'000, nullptr},
      {"b", "notes.txt", "# Text", 9'000'000, nullptr},
  };
  for (const auto& n : notes) {
    fs::create_directories(vault_ / n.workspace);
    testing::write_file(vault_ / n.workspace / n.file, n.content);
    // The time is set after writing, because writing would update it again.
    set_mtime(vault_ / n.workspace / n.file, n.mtime_ms);
  }
  // Only notes inside a workspace folder count. A note at the vault root and a folder named
  // "sub.md" are skipped.
  testing::write_file(vault_ / "stray.md", "# not in a workspace folder");
  fs::create_directories(vault_ / "b" / "sub.md");
  // Nothing outside the vault is read, whatever links lead there.
  const fs::path outside = home_.path() / "outside";
  fs::create_directories(outside);
  testing::write_file(outside / "leak.md", "# Secret");
  fs::create_directory_symlink(outside, vault_ / "escape");
  fs::create_symlink(outside / "leak.md", vault_ / "a" / "leak.md");

  // Newest first by modification time: 6'000'000 ("Notes.MD"), then 5'000'123 ("release.md"), down
  // to -5'000 ("old.md").
  const auto listed = call("memory_list_all").value();
  std::vector<std::string> order;
  for (const auto& item : listed) order.push_back(item["file"].get<std::string>());
  EXPECT_EQ(order, (std::vector<std::string>{"Notes.MD", "release.md", "fix-login_bug.md", "-_.md", "deep.md",
                                             "bad.md", "old.md"}));
  for (const auto& n : notes) {
    if (!n.title) continue;
    SCOPED_TRACE(n.file);
    auto it = std::find_if(listed.begin(), listed.end(), [&](const json& j) { return j["file"] == n.file; });
    ASSERT_NE(it, listed.end());
    EXPECT_EQ((*it)["workspace"], n.workspace);
    EXPECT_EQ((*it)["title"], n.title);
    // A time before 1970 is reported as 0.
    EXPECT_EQ((*it)["updatedAt"], std::max<std::int64_t>(n.mtime_ms, 0));
    // size is the note's length in bytes.
    EXPECT_EQ((*it)["size"], n.content.size());
  }
}

TEST_F(Memory, WritesTheWorkspaceIndex) {
  // The workspace " ../My App " is reduced to the folder My-App, so the index lands at
  // My-App/index.md.
  EXPECT_EQ(call("memory_write_index", {{"workspace", " ../My App "}, {"contents", "# Index\n"}}).value(), nullptr);
  EXPECT_EQ(testing::read_file(vault_ / "My-App" / "index.md"), "# Index\n");
  // A second write replaces the index whole.
  EXPECT_EQ(call("memory_write_index", {{"workspace", "My-App"}, {"contents", "v2"}}).value(), nullptr);
  EXPECT_EQ(testing::read_file(vault_ / "My-App" / "index.md"), "v2");
  // index.md is never listed among the notes.
  EXPECT_EQ(call("memory_list_all").value(), json::array());
}

TEST_F(Memory, SyncsTheProjectMemoryFile) {
  const fs::path project = home_.path() / "project";
  fs::create_directories(project);
  // The first sync creates .korvel holding both the .gitignore and MEMORY.md.
  EXPECT_EQ(sync(project.string(), "# Memory v1\n").value(), nullptr);
  // The text is 51 bytes because the dash in its comment takes three bytes in UTF-8.
  ASSERT_EQ(kGitignore.size(), 51u);
  EXPECT_EQ(testing::read_file(project / ".korvel" / ".gitignore"), kGitignore);
  EXPECT_EQ(testing::read_file(project / ".korvel" / "MEMORY.md"), "# Memory v1\n");

  // An existing .gitignore is left as the user wrote it; only MEMORY.md is rewritten.
  testing::write_file(project / ".korvel" / ".gitignore", "# mine\n");
  EXPECT_EQ(sync(project.string(), "# Memory v2\n").value(), nullptr);
  EXPECT_EQ(testing::read_file(project / ".korvel" / ".gitignore"), "# mine\n");
  EXPECT_EQ(testing::read_file(project / ".korvel" / "MEMORY.md"), "# Memory v2\n");

  const std::string missing = (home_.path() / "missing").string();
  // A missing project folder is refused and not created.
  EXPECT_EQ(sync(missing, "x").error(), "Project folder does not exist: " + missing);
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(Memory, SyncNeverWritesOutsideTheProject) {
  const fs::path project = home_.path() / "project";
  const fs::path outside = home_.path() / "outside";
  fs::create_directories(project);
  fs::create_directories(outside);
  // Here .korvel itself is a link to a folder outside the project. The resolved path leaves the
  // project, so the sync is refused and nothing is written there.
  fs::create_directory_symlink(outside, project / ".korvel");
  EXPECT_EQ(sync(project.string(), "x").error(), "Resolved path escaped the project folder");
  EXPECT_TRUE(fs::is_empty(outside));

  // Links inside the memory folder are replaced or left alone, never written through.
  fs::remove(project / ".korvel");
  fs::create_directories(project / ".korvel");
  // Both links point at names that do not exist in outside.
  fs::create_symlink(outside / "gitignore", project / ".korvel" / ".gitignore");
  fs::create_symlink(outside / "memory", project / ".korvel" / "MEMORY.md");
  EXPECT_EQ(sync(project.string(), "mine").value(), nullptr);
  EXPECT_TRUE(fs::is_empty(outside));
  // MEMORY.md is now a file of its own with the new contents. The .gitignore link was not written
  // through either, since outside stays empty.
  EXPECT_EQ(testing::read_file(project / ".korvel" / "MEMORY.md"), "mine");
}

}  // namespace
}  // namespace korvel
