// File drops through the real dispatch path: free names, sanitised names, copies, and the drop folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/core.hpp"
#include "test_support.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using testing::TempHome;

// Points TMPDIR at a folder inside the temporary home and clears XDG_RUNTIME_DIR. With that, the
// drop folder falls back to TMPDIR/korvel-drops-<effective uid>. TearDown puts both variables
// back.
class Drops : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both values are saved before anything changes, so TearDown can restore exactly what the
    // process had, including "unset".
    if (const char* t = std::getenv("TMPDIR")) old_tmpdir_ = t;
    if (const char* r = std::getenv("XDG_RUNTIME_DIR")) old_runtime_ = r;
    ::unsetenv("XDG_RUNTIME_DIR");
    tmp_ = home_.path() / "tmp";
    fs::create_directories(tmp_);
    ::setenv("TMPDIR", tmp_.c_str(), 1);
    // The user id in the name keeps different users of one TMPDIR apart; the runtime-folder case
    // uses a bare name.
    drops_ = tmp_ / ("korvel-drops-" + std::to_string(::geteuid()));
    dest_ = home_.path() / "dest";
    fs::create_directories(dest_);
  }
  void TearDown() override {
    if (old_tmpdir_) ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    else ::unsetenv("TMPDIR");
    if (old_runtime_) ::setenv("XDG_RUNTIME_DIR", old_runtime_->c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
  }
  // Every command goes through the dispatcher the application uses, so argument parsing errors are
  // part of what is checked.
  Answer call(const std::string& name, json args) { return core_.dispatcher().call(name, args); }
  Answer to_temp(const std::string& name, const std::string& bytes) {
    // Here the bytes travel as a JSON array of numbers; the base64 string form is tested
    // separately.
    return call("save_bytes_to_temp", {{"bytes", std::vector<std::uint8_t>(bytes.begin(), bytes.end())}, {"filename", name}});
  }
  Answer to_dir(const std::string& name, const std::string& dir, const std::string& bytes = "x") {
    return call("save_bytes_to_dir", {{"bytes", std::vector<std::uint8_t>(bytes.begin(), bytes.end())},
                                      {"filename", name}, {"destDir", dir}});
  }
  Answer copy(const std::string& source, const std::string& dir) {
    return call("copy_file_to_dir", {{"source", source}, {"destDir", dir}});
  }

  TempHome home_;
  fs::path tmp_, dest_, drops_;
  std::optional<std::string> old_tmpdir_, old_runtime_;
  // Declared after home_, so it is built once the temporary home exists and destroyed before it.
  Core core_;
};

TEST_F(Drops, SavesIntoThePrivateDropFolderUnderFreeNames) {
  const fs::path drops = drops_;
  EXPECT_EQ(to_temp("report.pdf", "one").value(), (drops / "report.pdf").string());
  // A taken name gets "_1", then "_2", inserted before the extension.
  EXPECT_EQ(to_temp("report.pdf", "two").value(), (drops / "report_1.pdf").string());
  // Surrounding blanks are trimmed, so this is the same name again and it takes the next free
  // number.
  EXPECT_EQ(to_temp(" report.pdf ", "three").value(), (drops / "report_2.pdf").string());
  EXPECT_EQ(testing::read_file(drops / "report.pdf"), "one");
  EXPECT_EQ(testing::read_file(drops / "report_2.pdf"), "three");
  // The drop folder has mode 0700: only its owner can read, write or enter it.
  EXPECT_EQ(fs::status(drops).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(to_temp("empty.bin", "").value(), (drops / "empty.bin").string());
  EXPECT_EQ(fs::file_size(drops / "empty.bin"), 0u);
  // Each of "/", ":" and "?" becomes "_".
  EXPECT_EQ(to_temp("a/b:c?.txt", "").value(), (drops / "a_b_c_.txt").string());
  // Blank or empty names trim to nothing and are refused rather than given a made-up name.
  EXPECT_EQ(to_temp(" \t ", "x").error(), "Filename is empty after sanitization");
  EXPECT_EQ(to_temp("", "x").error(), "Filename is empty after sanitization");
}

// The page sends a file as base64 text; one over the limit is refused whole, in either form, and nothing is written.
TEST_F(Drops, TakesBase64AndRefusesAFileOverTheLimit) {
  // "aGk=" is valid base64 for the bytes "hi". "aGk" lacks its padding and is rejected as an
  // invalid argument, with the command named in the message.
  EXPECT_EQ(call("save_bytes_to_temp", {{"bytes", "aGk="}, {"filename", "b.txt"}}).value(), (drops_ / "b.txt").string());
  EXPECT_EQ(testing::read_file(drops_ / "b.txt"), "hi");
  EXPECT_EQ(call("save_bytes_to_temp", {{"bytes", "aGk"}, {"filename", "c.txt"}}).error(),
            "invalid args `bytes` for command `save_bytes_to_temp`: invalid base64: Invalid padding");
  // (32 MiB + 1) times "x", as base64: an array of numbers that long would take a minute to build.
  std::string big;
  // 11,184,811 groups of four characters decode to 3 bytes each, which gives 33,554,433 bytes: one
  // over the 33,554,432 limit.
  for (int i = 0; i < 11184811; ++i) big += "eHh4";
  const std::string too_large = "File is too large to drop: 33554433 bytes (at most 33554432 bytes)";
  EXPECT_EQ(call("save_bytes_to_temp", {{"bytes", big}, {"filename", "big.bin"}}).error(), too_large);
  EXPECT_EQ(call("save_bytes_to_dir", {{"bytes", big}, {"filename", "big.bin"}, {"destDir", dest_.string()}}).error(),
            too_large);
  // A refused upload leaves no file in either place, not even an empty one.
  EXPECT_FALSE(fs::exists(drops_ / "big.bin"));
  EXPECT_FALSE(fs::exists(dest_ / "big.bin"));
}

// The runtime folder is the user's own; another user cannot take the folder's name there first.
TEST_F(Drops, UsesTheRuntimeFolderAndNeverKeepsAControlInTheName) {
  const fs::path runtime = home_.path() / "run";
  fs::create_directories(runtime);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  // With a usable runtime folder, the drop folder is "korvel-drops" without a user id, and each
  // control character in the name is replaced by "_".
  EXPECT_EQ(to_temp("\x15touch PWNED\r.txt", "x").value(), (runtime / "korvel-drops" / "_touch PWNED_.txt").string());
  ::setenv("XDG_RUNTIME_DIR", "relative/run", 1);
  // A relative runtime path is ignored, and the TMPDIR folder is used instead.
  EXPECT_EQ(to_temp("a.txt", "x").value(), (drops_ / "a.txt").string());
}

TEST_F(Drops, RefusesADropFolderThatIsALink) {
  fs::create_directories(home_.path() / "elsewhere");
  // A link already sitting at the drop folder's name is refused with ENOTDIR rather than followed,
  // so nothing lands in its target.
  fs::create_directory_symlink(home_.path() / "elsewhere", drops_);
  EXPECT_EQ(to_temp("x.txt", "x").error(), "Failed to create temp drop dir " + drops_.string() +
                                                 ": Not a directory (os error 20)");
  EXPECT_TRUE(fs::is_empty(home_.path() / "elsewhere"));
  ::setenv("TMPDIR", (home_.path() / "file").c_str(), 1);
  testing::write_file(home_.path() / "file", "");
  EXPECT_EQ(to_temp("x.txt", "x").error(), "Failed to create temp drop dir " + (home_.path() / "file" / drops_.filename()).string() +
                                                 ": Not a directory (os error 20)");
}

TEST_F(Drops, ChoosesStemAndSuffixForTheNextFreeName) {
  struct Case {
    const char* name;
    const char* first;
    const char* second;
  };
  // The suffix starts at the last dot. A name whose only dot is its first character has no suffix,
  // and "a." keeps its bare dot as the suffix. "." and ".." always exist in a folder, so even
  // their first save is numbered.
  const Case cases[] = {
      {".bashrc", ".bashrc", ".bashrc_1"},
      {"archive.tar.gz", "archive.tar.gz", "archive.tar_1.gz"},
      {"a.", "a.", "a_1."},
      {"noext", "noext", "noext_1"},
      {"..", ".._1", ".._2"},  // ".." itself always exists
      {".", "._1", "._2"},
  };
  const std::string dir = dest_.string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_dir(c.name, dir).value(), dir + "/" + c.first);
    EXPECT_EQ(to_dir(c.name, dir).value(), dir + "/" + c.second);
  }
  // The folder text is kept as received.
  EXPECT_EQ(to_dir("y.txt", dir + "/").value(), dir + "/y.txt");
}

TEST_F(Drops, NeverWritesThroughOrOverAnExistingEntry) {
  fs::create_directories(home_.path() / "outside");
  fs::create_symlink(home_.path() / "outside" / "planted.txt", dest_ / "x.txt");
  // A dangling link counts as a taken name. The new file goes to "x_1.txt", and nothing is created
  // where the link points.
  EXPECT_EQ(to_dir("x.txt", dest_.string(), "new").value(), (dest_ / "x_1.txt").string());
  EXPECT_TRUE(fs::is_empty(home_.path() / "outside"));
  EXPECT_TRUE(fs::is_symlink(dest_ / "x.txt"));

  testing::write_file(home_.path() / "file", "");
  // Both commands refuse a regular file and a missing path as destination, and echo the
  // destination text back.
  for (const std::string& bad : {(home_.path() / "file").string(), (home_.path() / "missing").string()}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(to_dir("x.txt", bad).error(), "Destination is not a directory: " + bad);
    EXPECT_EQ(copy((home_.path() / "file").string(), bad).error(), "Destination is not a directory: " + bad);
  }
  // NUL is a control character like any other: replaced, never passed to the system.
  EXPECT_EQ(to_dir(std::string("a\0b.txt", 7), dest_.string()).value(), (dest_ / "a_b.txt").string());
}

TEST_F(Drops, CopiesFilesWithTheirPermissions) {
  const fs::path source = home_.path() / "tool.sh";
  testing::write_file(source, "#!/bin/sh\n");
  // The unusual mode 0751 shows whether the copy carries the source's permission bits over.
  fs::permissions(source, fs::perms(0751));
  EXPECT_EQ(copy(source.string(), dest_.string()).value(), (dest_ / "tool.sh").string());
  // Copies pick free names the same way saves do.
  EXPECT_EQ(copy(source.string(), dest_.string()).value(), (dest_ / "tool_1.sh").string());
  EXPECT_EQ(testing::read_file(dest_ / "tool_1.sh"), "#!/bin/sh\n");
  EXPECT_EQ(fs::status(dest_ / "tool_1.sh").permissions(), fs::perms(0751));

  const std::string folder = (home_.path() / "tmp").string();
  // A folder and a missing path both fail the regular-file check with the same message.
  EXPECT_EQ(copy(folder, dest_.string()).error(), "Source is not a file: " + folder);
  EXPECT_EQ(copy("/no/such/file", dest_.string()).error(), "Source is not a file: /no/such/file");
  const fs::path odd = home_.path() / "bad\xFFname";
  testing::write_file(odd, "x");
  // A name holding the byte 0xFF is refused as having no filename, and nothing is copied.
  EXPECT_EQ(copy(odd.string(), dest_.string()).error(), "Source path has no filename");
}

}  // namespace
}  // namespace korvel
