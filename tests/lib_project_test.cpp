// Project file access and the containment rules it shares with the memory vault, through the real dispatch
// path. Every attack runs against a folder "outside" holding a sentinel that must never change.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "core/core.hpp"
#include "test_support.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using testing::TempHome;

// Messages shared by many rows: the workspace containment error, the vault containment error and
// the separator check on note names.
constexpr const char* kOutside = "Path must stay inside the workspace";
constexpr const char* kEscapedVault = "Resolved path escaped the memory vault";
constexpr const char* kSeparators = "Note file name must not contain path separators";

class Project : public ::testing::Test {
 protected:
  // Builds a workspace "ws" with a "src" folder. Beside it sits "outside", holding one sentinel
  // file that no command may change.
  void SetUp() override {
    ::unsetenv("USERPROFILE");
    root_ = home_.path() / "ws";
    outside_ = home_.path() / "outside";
    fs::create_directories(root_ / "src");
    fs::create_directories(outside_);
    testing::write_file(outside_ / "secret.md", "sentinel");
  }
  Answer call(const std::string& name, json args) { return core_.dispatcher().call(name, args); }
  Answer list(const std::string& rel) { return call("project_list_dir", {{"root", root_.string()}, {"relative", rel}}); }
  Answer read(const std::string& rel) { return call("project_read_file", {{"root", root_.string()}, {"relative", rel}}); }
  Answer write(const std::string& rel, const std::string& contents) {
    return call("project_write_file", {{"root", root_.string()}, {"relative", rel}, {"contents", contents}});
  }
  // Errors name the resolved path, so expectations are built from the canonical form.
  std::string canonical(const fs::path& p) { return fs::canonical(p).string(); }
  // Checks that the sentinel's content is unchanged and that no new entry appeared next to it.
  void expect_outside_untouched() {
    EXPECT_EQ(testing::read_file(outside_ / "secret.md"), "sentinel");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(outside_)) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"secret.md"});
  }

  TempHome home_;
  fs::path root_, outside_;
  Core core_;
};

TEST_F(Project, RefusesEveryWayOutOfTheWorkspaceOrVault) {
  // Links from inside to outside: a folder link and a file link, both in the workspace and in the
  // vault.
  fs::create_directory_symlink(outside_, root_ / "link-out");
  fs::create_symlink(outside_ / "secret.md", root_ / "file-link.md");
  const fs::path vault = home_.path() / ".korvel" / "memory";
  fs::create_directories(vault / "proj");
  fs::create_directory_symlink(outside_, vault / "escape");
  fs::create_symlink(outside_ / "secret.md", vault / "proj" / "evil.md");
  // Paths that stay inside the workspace but name nothing fail with this message when opened.
  const std::string no_entry = "Could not open workspace path: No such file or directory (os error 2)";

  struct Attack {
    const char* label;
    std::string relative;  // for the project commands
    std::string project_error;
    std::string workspace;  // for the memory commands
    std::string file;
    std::string memory_error;
  };
  // Each row runs the three project commands on its relative path and the three memory commands on
  // its workspace and file. A name made only of dots, even three or four, counts as leaving the
  // workspace. An absolute path with its leading "/" dropped, or a backslash path taken as one
  // name, stays inside and simply is not found. A NUL byte reaches the open call and fails with
  // EINVAL (22). Note names with a slash, a backslash or dots in a row fail the separator check,
  // while links out of the vault fail after resolving.
  const Attack attacks[] = {
      {"parent", "../outside/secret.md", kOutside, "proj", "../secret.md", kSeparators},
      {"nested parent", "src/../../outside/secret.md", kOutside, "proj", "a/../../secret.md", kSeparators},
      {"parent only", "..", kOutside, "proj", "..", kSeparators},
      {"absolute behind a backslash", "\\" + outside_.string(), kOutside, "proj", outside_.string() + "/secret.md",
       kSeparators},
      // A leading "/" is dropped, which leaves a path inside the root.
      {"absolute", outside_.string() + "/secret.md", no_entry, "proj", "/secret.md", kSeparators},
      {"backslash parent", "..\\outside\\secret.md", no_entry, "proj", "..\\secret.md", kSeparators},
      {"folder link out", "link-out/secret.md", kOutside, "escape", "secret.md", kEscapedVault},
      {"folder link out itself", "link-out", kOutside, "escape", "new.md", kEscapedVault},
      {"file link out", "file-link.md", kOutside, "proj", "evil.md", kEscapedVault},
      {"NUL byte", std::string("src/main.rs\0.txt", 16), "Could not open workspace path: Invalid argument (os error 22)",
       "proj", std::string("secret.md\0.md", 13), "Note file name contains invalid characters"},
      {"dots only", "...", kOutside, "proj", "...", kSeparators},
      {"dots only inside", "src/..../x", kOutside, "proj", "....md", kSeparators},
  };
  // The sentinel is checked after every row, so a write that got through is caught at the row that
  // made it.
  for (const auto& a : attacks) {
    SCOPED_TRACE(a.label);
    EXPECT_EQ(list(a.relative).error(), a.project_error);
    EXPECT_EQ(read(a.relative).error(), a.project_error);
    EXPECT_EQ(write(a.relative, "pwned").error(), a.project_error);
    const json note = {{"workspace", a.workspace}, {"file", a.file}};
    EXPECT_EQ(call("memory_read", note).error(), a.memory_error);
    EXPECT_EQ(call("memory_save_note", {{"workspace", a.workspace}, {"file", a.file}, {"contents", "pwned"}}).error(),
              a.memory_error);
    EXPECT_EQ(call("memory_delete", note).error(), a.memory_error);
    expect_outside_untouched();
  }
  // memory_write_index takes no file name; a workspace that is a link out of the vault is refused
  // the same way.
  EXPECT_EQ(call("memory_write_index", {{"workspace", "escape"}, {"contents", "pwned"}}).error(), kEscapedVault);
  expect_outside_untouched();
  // The refused deletes left both links in place.
  EXPECT_TRUE(fs::is_symlink(root_ / "file-link.md"));
  EXPECT_TRUE(fs::is_symlink(vault / "proj" / "evil.md"));
}

TEST_F(Project, AcceptsOnlyAnExistingFolderAsRoot) {
  testing::write_file(home_.path() / "file", "x");
  // A missing path, a regular file and the empty string are all refused as root, with the root
  // text echoed.
  for (const std::string& root : std::vector<std::string>{"/no/such/root", (home_.path() / "file").string(), ""}) {
    SCOPED_TRACE(root);
    EXPECT_EQ(call("project_list_dir", {{"root", root}, {"relative", ""}}).error(),
              "Workspace folder does not exist: " + root);
  }
  // A root reached through a link is fine: the root is whatever it resolves to.
  fs::create_directory_symlink(root_, home_.path() / "ws-link");
  testing::write_file(root_ / "src" / "main.rs", "fn main() {}");
  // The root given here is a link, and the file is read through it.
  auto answer = call("project_read_file", {{"root", (home_.path() / "ws-link").string()}, {"relative", "src/main.rs"}});
  EXPECT_EQ(answer.value(), "fn main() {}");
}

TEST_F(Project, ListsFoldersFirstWithoutFollowingLinks) {
  // node_modules, .git, target, dist, .vite and .turbo are left out by exact name. "Dist" and
  // "Target" differ in case, so they are listed.
  for (const char* dir : {"A", "Dist", "node_modules", ".git", "target", "dist", ".vite", ".turbo", "Target"})
    fs::create_directory(root_ / dir);
  testing::write_file(root_ / "b.txt", "bb");
  testing::write_file(root_ / "a.md", "a");
  testing::write_file(root_ / ".env", "K=V");
  testing::write_file(root_ / "src" / "main.rs", "fn main() {}");
  fs::create_directory_symlink(root_ / "src", root_ / "c-link");
  fs::create_symlink(root_ / "gone", root_ / "dangling");
  // A named pipe shows that special files are listed but never opened.
  ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0600), 0);

  // Builds one expected row; size is null for folders and for entries that are not regular files.
  auto entry = [](const char* name, const char* rel, bool dir, json size) {
    json e = json::object();
    e["name"] = name;
    e["relative_path"] = rel;
    e["is_dir"] = dir;
    e["size"] = size;
    return e;
  };
  // Folders come first, then everything else, each group by lower-cased name: "A", "Dist", "src",
  // "Target". Links, to a folder or dangling, and the pipe are not followed. They are listed as
  // non-folders with no size.
  const json expected = {
      entry("A", "A", true, nullptr),         entry("Dist", "Dist", true, nullptr),
      entry("src", "src", true, nullptr),     entry("Target", "Target", true, nullptr),
      entry(".env", ".env", false, 3),        entry("a.md", "a.md", false, 1),
      entry("b.txt", "b.txt", false, 2),      entry("c-link", "c-link", false, nullptr),
      entry("dangling", "dangling", false, nullptr), entry("pipe", "pipe", false, nullptr),
  };
  // Each of these names the workspace root.
  for (const char* rel : {"", "/", " // ", "."}) {
    SCOPED_TRACE(rel);
    EXPECT_EQ(list(rel).value(), expected);
  }
  const json in_src = {entry("main.rs", "src/main.rs", false, 12)};
  EXPECT_EQ(list("src/").value(), in_src);
  EXPECT_EQ(list("./src").value(), in_src);
  // A link inside the workspace that stays inside is resolved to where it leads.
  EXPECT_EQ(list("c-link").value(), in_src);
  // Listing a file fails, and the message names its resolved path.
  EXPECT_EQ(list("a.md").error(), "Path is not a folder: " + canonical(root_ / "a.md"));
  EXPECT_EQ(list("nope").error(), "Could not open workspace path: No such file or directory (os error 2)");
}

TEST_F(Project, SortsByFullLowerCaseBytesKeepingReadingOrderForTies) {
  const fs::path dir = root_ / "sorting";
  fs::create_directories(dir / "\u00C9cole");
  fs::create_directories(dir / "zoo");
  for (const char* name : {"b.txt", "B.txt", "\u00C9t\u00E9.txt", "Zed.txt", "\u0130.txt", "i.txt"})
    testing::write_file(dir / name, "");
  // Ties ("b.txt" and "B.txt") keep the order the folder is read in.
  std::vector<std::string> ties;
  // Reads the folder in its own order to learn which of the two tie names comes first.
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename() == "b.txt" || e.path().filename() == "B.txt") ties.push_back(e.path().filename());
  std::vector<std::string> names;
  const auto listed = list("sorting");
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(ties.size(), 2u);
  for (const auto& e : *listed) names.push_back(e["name"]);
  // Names are compared as bytes of their full Unicode lower case. "zoo" comes before "École"
  // because the first byte of "é" is above 'z'. "İ" lower-cases to "i" plus a combining dot, so
  // "İ.txt" follows "i.txt" (the "." byte is lower) yet comes before "zed.txt". "Été.txt" comes
  // last for the same reason as "École".
  const std::vector<std::string> expected{"zoo", "\u00C9cole", ties[0], ties[1], "i.txt", "\u0130.txt", "Zed.txt",
                                          "\u00C9t\u00E9.txt"};
  EXPECT_EQ(names, expected);
}

TEST_F(Project, ReadsOnlySmallUtf8TextFiles) {
  // 2'097'152 bytes (2 MiB) is the largest file the preview reads; one byte more is refused.
  const std::string limit(2'097'152, 'a');
  testing::write_file(root_ / "limit.txt", limit);
  testing::write_file(root_ / "over.txt", limit + "a");
  // A NUL byte marks the file as binary.
  testing::write_file(root_ / "nul.bin", std::string("abcd\0efghi", 10));
  testing::write_file(root_ / "latin1.txt", "caf\xE9");
  testing::write_file(root_ / "bom.txt", "\xEF\xBB\xBFline\r\nnext\r\n");
  testing::write_file(root_ / "empty.txt", "");
  ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0600), 0);

  EXPECT_EQ(read("limit.txt").value().get<std::string>().size(), limit.size());
  // A byte order mark and CRLF line ends come back unchanged.
  EXPECT_EQ(read("bom.txt").value(), "\xEF\xBB\xBFline\r\nnext\r\n");
  EXPECT_EQ(read("empty.txt").value(), "");
  // Blanks around a name belong to it: each of these is a file of its own.
  testing::write_file(root_ / "notes.md", "plain");
  testing::write_file(root_ / "notes.md ", "trailing");
  testing::write_file(root_ / " notes.md", "leading");
  EXPECT_EQ(read("notes.md ").value(), "trailing");
  EXPECT_EQ(read(" notes.md").value(), "leading");
  EXPECT_EQ(read("notes.md").value(), "plain");
  // This write goes to "notes.md " with its trailing blank, and "notes.md" keeps its content.
  ASSERT_TRUE(call("project_write_file", {{"root", root_.string()}, {"relative", "notes.md "}, {"contents", "new"}}));
  EXPECT_EQ(testing::read_file(root_ / "notes.md"), "plain");
  // Folders, the root itself and the pipe fail the regular-file check, and the message names the
  // resolved path. A missing file fails when it is opened.
  const std::pair<const char*, std::string> refused[] = {
      {"over.txt", "File is larger than the preview editor limit"},
      {"nul.bin", "Binary files cannot be opened in the preview editor"},
      {"latin1.txt", "File is not valid UTF-8 text"},
      {"src", "Path is not a file: " + canonical(root_ / "src")},
      {"", "Path is not a file: " + canonical(root_)},
      {"pipe", "Path is not a file: " + canonical(root_ / "pipe")},
      {"missing.txt", "Could not open workspace path: No such file or directory (os error 2)"},
  };
  for (const auto& [rel, error] : refused) {
    SCOPED_TRACE(rel);
    EXPECT_EQ(read(rel).error(), error);
  }
}

TEST_F(Project, WritesExistingFilesWhole) {
  testing::write_file(root_ / "src" / "run.sh", "#!/bin/sh\necho old\n");
  // Mode 0754 must survive the overwrite.
  fs::permissions(root_ / "src" / "run.sh", fs::perms(0754));
  // The link target is relative, resolved from the link's own folder, so it stays inside the
  // workspace.
  fs::create_symlink("src/run.sh", root_ / "run-link");

  EXPECT_EQ(write("src/run.sh", "#!/bin/sh\necho new\n").value(), nullptr);
  EXPECT_EQ(testing::read_file(root_ / "src" / "run.sh"), "#!/bin/sh\necho new\n");
  EXPECT_EQ(fs::status(root_ / "src" / "run.sh").permissions(), fs::perms(0754));
  // Through a link that stays inside: the file it leads to changes, the link stays a link.
  EXPECT_EQ(write("run-link", "\u00E9t\u00E9").value(), nullptr);
  EXPECT_TRUE(fs::is_symlink(root_ / "run-link"));
  EXPECT_EQ(testing::read_file(root_ / "src" / "run.sh"), "\u00E9t\u00E9");
  // Writing empty contents leaves a zero-byte file.
  EXPECT_EQ(write("src/run.sh", "").value(), nullptr);
  EXPECT_EQ(fs::file_size(root_ / "src" / "run.sh"), 0u);

  EXPECT_EQ(write("src", "x").error(), "Path is not a file: " + canonical(root_ / "src"));
  // Writes only replace files that exist. A new name fails to open, and nothing is created.
  EXPECT_EQ(write("new.txt", "x").error(), "Could not open workspace path: No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(root_ / "new.txt"));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(root_ / "src")) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"run.sh"});  // no temporary files left behind
}

// Every command that overwrites a user's file, made to fail half-way: the old content must survive whole.
struct Overwrite {
  const char* label;
  fs::path file;
  // Runs the command with the given contents and returns its answer.
  std::function<Answer(const std::string&)> write;
  // The error must start with this text; the system's reason follows it.
  std::string error_prefix;
};

// Lists the three commands that overwrite a user's file, each aimed at a file under folder. The
// lambdas hold the dispatcher by reference, so core must outlive the returned list.
std::vector<Overwrite> overwrites(Core& core, const fs::path& folder) {
  auto& d = core.dispatcher();
  const std::string root = folder.string();
  return {
      {"project file", folder / "main.rs",
       [&d, root](const std::string& c) {
         return d.call("project_write_file", {{"root", root}, {"relative", "main.rs"}, {"contents", c}});
       },
       "Could not save file: "},
      {"project memory", folder / ".korvel" / "MEMORY.md",
       [&d, root](const std::string& c) { return d.call("memory_sync_project", {{"projectRoot", root}, {"contents", c}}); },
       "Could not write project memory: "},
      {"memory note", folder / ".korvel" / "memory" / "notes" / "plan.md",
       [&d, root](const std::string& c) {
         ::setenv("USERPROFILE", root.c_str(), 1);  // puts the vault into `folder`
         // USERPROFILE is removed straight after the call, so later commands find the fixture's
         // own vault.
         auto answer = d.call("memory_save_note", {{"workspace", "notes"}, {"file", "plan.md"}, {"contents", c}});
         ::unsetenv("USERPROFILE");
         return answer;
       },
       "Could not save note: "},
  };
}

// For each writer, seeds the file with "old content" and asks it to write big. It then requires
// the exact error, the old content intact, and no ".tmp" entry beside the file.
void expect_failed_writes_keep_old_content(Core& core, const fs::path& folder, const std::string& big,
                                           const std::string& reason) {
  for (auto& o : overwrites(core, folder)) {
    SCOPED_TRACE(o.label);
    fs::create_directories(o.file.parent_path());
    testing::write_file(o.file, "old content");
    EXPECT_EQ(o.write(big).error(), o.error_prefix + reason);
    EXPECT_EQ(testing::read_file(o.file), "old content");
    // A leftover ".tmp" entry would mean the failed write left partial data behind.
    for (const auto& e : fs::directory_iterator(o.file.parent_path()))
      EXPECT_FALSE(e.path().filename().string().ends_with(".tmp")) << e.path();
  }
}

TEST_F(Project, AFileSizeLimitHalfWayLeavesTheOldContent) {
  struct rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // With SIGXFSZ ignored, a write past the limit fails with EFBIG (27) rather than the signal
  // ending the process.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // A 4096-byte limit lets the 11-byte seed be written but not the 100'000-byte replacement.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The limit and the signal handler are restored afterwards so later tests can write freely.
  expect_failed_writes_keep_old_content(core_, root_, std::string(100'000, 'x'), "File too large (os error 27)");
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
}

TEST_F(Project, AFullDiskLeavesTheOldContent) {
  const fs::path mnt = home_.path() / "small";
  fs::create_directories(mnt);
  // Mounting needs privileges; without them the test is skipped rather than failed.
  if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=256k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  // 1'000'000 bytes cannot fit in a 256 KiB tmpfs, so each write runs out of space (ENOSPC, 28)
  // part way.
  expect_failed_writes_keep_old_content(core_, mnt, std::string(1'000'000, 'x'),
                                        "No space left on device (os error 28)");
  ::umount2(mnt.c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace korvel
