// The path and name rules on their own: typed folder input, slugs, note names, drop names, Unicode text,
// and the descriptor helpers that keep work below a root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/utf8.hpp"
#include "lib/files.hpp"
#include "lib/paths.hpp"
#include "lib/text.hpp"
#include "test_support.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;

// Each pair is an input to normalize_dir_input and its expected result. The text is trimmed, and a
// leading "cd " or "CD " is dropped, while "Cd " and a bare "cd" are kept. Then one pair of double
// quotes and after that one pair of single quotes are removed from the ends.
TEST(LibRules, NormalizesTypedFolderInput) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"   ", ""},
      {"  cd projects ", "projects"},
      {"CD projects", "projects"},
      {"Cd projects", "Cd projects"},
      {"cd", "cd"},
      {"cd   \"my work\"  ", "my work"},
      {"\"/srv/work\"", "/srv/work"},
      {"'/srv/work'", "/srv/work"},
      {"\"'/srv/work'\"", "/srv/work"},
      {"'\"/srv/work\"'", "\"/srv/work\""},  // double quotes go first, so single ones inside them stay
      {"\"\" ' x ' \"\"", "' x '"},  // quotes go only at the very ends
      {"\u00A0\u3000/srv\u2003\n", "/srv"},  // Unicode white space, not just ASCII
  };
  // SCOPED_TRACE tags any failure with the row's input, since every row shares the one EXPECT
  // inside the loop.
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(paths::normalize_dir_input(input), expected);
  }
}

// workspace_slug turns each white-space character into "-" and drops characters such as "/", "\\",
// ":" and non-ASCII letters. It trims "-", "." and "_" from both ends, cuts to 80 bytes, and falls
// back to "workspace" when nothing is left. Example: 79 "y" plus " z" is 81 bytes; the cut leaves
// a "-" at byte 80, and the trim removes it.
TEST(LibRules, SlugsWorkspaceNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"My App", "My-App"},
      {"  a  b  ", "a--b"},
      {"../x", "x"},
      {"\u00DCberprojekt", "berprojekt"},
      {"###", "workspace"},
      {"", "workspace"},
      {"a\tb\u3000c", "a-b-c"},
      {"_.-keep.me_-.", "keep.me"},
      {std::string(100, 'x'), std::string(80, 'x')},
      // The cut comes first, then the trailing separator goes.
      {std::string(79, 'y') + " z", std::string(79, 'y')},
      {"a/b\\c:d", "abcd"},
  };
  for (const auto& [name, slug] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(paths::workspace_slug(name), slug);
  }
}

// check_note_name trims the name, then refuses in a fixed order: empty, then any "/", "\\" or
// "..", then control characters (NUL, ESC, U+0085), and last any name not ending in ".md" in some
// letter case.
TEST(LibRules, ChecksNoteNamesInOrder) {
  struct Case {
    std::string file;
    std::string expected;  // the accepted name, or the error
    bool ok;
  };
  const Case cases[] = {
      {"  plan.md  ", "plan.md", true},
      {"TODO.MD", "TODO.MD", true},
      {"a.b.Md", "a.b.Md", true},
      {"", paths::kNoteNameRequired, false},
      {" \t ", paths::kNoteNameRequired, false},
      {"notes/a.md", paths::kNoteNameSeparators, false},
      {"notes\\a.md", paths::kNoteNameSeparators, false},
      {"a..md", paths::kNoteNameSeparators, false},
      {"..", paths::kNoteNameSeparators, false},
      {"/etc/x.txt", paths::kNoteNameSeparators, false},  // separators come before the extension
      {std::string("a\0b.md", 6), paths::kNoteNameInvalid, false},
      {"a\x1b.md", paths::kNoteNameInvalid, false},
      {"a\u0085b.md", paths::kNoteNameInvalid, false},
      {"todo.txt", paths::kNoteNameExtension, false},
      {"md", paths::kNoteNameExtension, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto r = paths::check_note_name(c.file);
    // ASSERT ends the row before the next line dereferences the wrong side of the result.
    ASSERT_EQ(r.has_value(), c.ok);
    EXPECT_EQ(c.ok ? *r : r.error(), c.expected);
  }
}

// sanitize_filename trims and turns each character Windows forbids in names into "_". Leading dots
// are left alone, as "..con" shows.
TEST(LibRules, SanitizesAndSplitsDropNames) {
  EXPECT_EQ(paths::sanitize_filename("  a/b:c?.txt "), "a_b_c_.txt");
  EXPECT_EQ(paths::sanitize_filename(R"(\*"<>|)"), "______");
  EXPECT_EQ(paths::sanitize_filename("..con"), "..con");
  // Nothing that would act when the name is typed into a terminal survives.
  const std::pair<const char*, const char*> controls[] = {
      {"\x15touch PWNED\r.txt", "_touch PWNED_.txt"},
      {"a\tb\nc\x1b[31m.txt", "a_b_c_[31m.txt"},
      {"del\x7f.md", "del_.md"},
      {"c1\u0085\u009b.md", "c1__.md"},
      {"line\u2028para\u2029.md", "line_para_.md"},
      {"bad\x9b\xff.md", "bad__.md"},
      {"caf\u00e9 \u65e5\u672c.md", "caf\u00e9 \u65e5\u672c.md"},
  };
  for (const auto& [name, expected] : controls) {
    SCOPED_TRACE(name);
    EXPECT_EQ(paths::sanitize_filename(name), expected);
  }
  // A name made only of white space, ideographic space included, trims to empty rather than to
  // "_".
  EXPECT_EQ(paths::sanitize_filename(" \u3000 "), "");
  struct Case {
    const char* name;
    const char* stem;
    const char* suffix;
  };
  // A leading dot does not start a suffix, and "." and ".." stay whole, yet "..." splits before
  // its last dot. A trailing dot is a suffix of its own.
  const Case cases[] = {
      {"report.pdf", "report", ".pdf"}, {".bashrc", ".bashrc", ""}, {"archive.tar.gz", "archive.tar", ".gz"},
      {"a.", "a", "."},                 {"noext", "noext", ""},     {"..", "..", ""},
      {".", ".", ""},                   {"...", "..", "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parts = paths::split_name(c.name);
    EXPECT_EQ(parts.stem, c.stem);
    EXPECT_EQ(parts.suffix, c.suffix);
  }
}

TEST(LibRules, UnicodeTextRules) {
  // Full lower-casing: final sigma and the dotted capital I expand, which no per-byte mapping gets right.
  EXPECT_EQ(text::to_lower("\u00C0\u00C9 PRO"), "\u00E0\u00E9 pro");
  // The capital sigma at the end of a word lowers to final sigma, not to the medial form.
  EXPECT_EQ(text::to_lower("\u039F\u0394\u039F\u03A3"), "\u03BF\u03B4\u03BF\u03C2");
  // U+0130 lowers to two code points, "i" plus a combining dot, so the result is longer than the
  // input.
  EXPECT_EQ(text::to_lower("\u0130"), "i\u0307");
  EXPECT_EQ(text::trim("\u2028 a b \u00A0"), "a b");
  // trim leaves an invalid byte in place rather than dropping or replacing it.
  EXPECT_EQ(text::trim("\xFF "), "\xFF");
  EXPECT_TRUE(utf8::valid("caf\u00E9"));
  // The rejects are a lone Latin-1 byte, an overlong form, a UTF-16 surrogate, a code point above
  // U+10FFFF and a truncated sequence.
  for (const char* bad : {"caf\xE9", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(utf8::valid(bad));
  }
  EXPECT_EQ(utf8::lossy("a\xFF" "b"), "a\uFFFD" "b");
  // plain_form removes the Windows extended-length prefix, so the UNC form becomes a plain
  // double-backslash share path. A path without the prefix comes back unchanged.
  EXPECT_EQ(paths::plain_form(std::string_view(R"(\\?\UNC\srv\share)")), R"(\\srv\share)");
  EXPECT_EQ(paths::plain_form(std::string_view(R"(\\?\C:\work)")), R"(C:\work)");
  EXPECT_EQ(paths::plain_form(std::string_view("/home/u/Desktop")), "/home/u/Desktop");
}

// Containment is compared by whole components, so "/work2" is not below "/work". A path equal to
// the base gives an empty list, which still counts as success.
TEST(LibRules, ComparesContainmentByComponent) {
  EXPECT_FALSE(paths::components_below("/work", "/work2/x"));
  EXPECT_FALSE(paths::components_below("/work/a", "/work"));
  EXPECT_EQ(paths::components_below("/work", "/work"), std::vector<std::string>{});
  EXPECT_EQ(paths::components_below("/work", "/work/a/b"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(paths::components_below("/", "/etc"), std::vector<std::string>{"etc"});
}

// open_parent_beneath walks the listed components from root and fails with ENOTDIR or ELOOP on a
// symbolic link. "f.txt" is never created here, so only the folders before the last component must
// exist.
TEST(LibRules, WalkBelowARootNeverFollowsALink) {
  TempHome home;
  const fs::path root = home.path() / "root";
  fs::create_directories(root / "real");
  fs::create_directories(home.path() / "outside");
  fs::create_directory_symlink(home.path() / "outside", root / "planted");
  const std::vector<std::string> through_link{"planted", "f.txt"};
  auto walked = files::open_parent_beneath(root, through_link);
  ASSERT_FALSE(walked);
  EXPECT_TRUE(walked.error() == ENOTDIR || walked.error() == ELOOP) << walked.error();
  const std::vector<std::string> plain{"real", "f.txt"};
  EXPECT_TRUE(files::open_parent_beneath(root, plain));
}

// Through a directory descriptor, replace_file keeps the old file's mode bits and replaces a
// symbolic link itself rather than writing into its target. It also creates a missing file, even
// an empty one.
TEST(LibRules, ReplacingAFileKeepsItsModeAndNeverWritesThroughALink) {
  TempHome home;
  const fs::path dir = home.path();
  testing::write_file(dir / "keep.sh", "old");
  fs::permissions(dir / "keep.sh", fs::perms(0750));
  testing::write_file(dir / "target.txt", "untouched");
  fs::create_symlink(dir / "target.txt", dir / "link.txt");
  auto fd = files::open(dir, O_PATH | O_DIRECTORY);
  ASSERT_TRUE(fd);

  ASSERT_TRUE(files::replace_file(fd->get(), "keep.sh", "new"));
  EXPECT_EQ(testing::read_file(dir / "keep.sh"), "new");
  EXPECT_EQ(fs::status(dir / "keep.sh").permissions(), fs::perms(0750));

  ASSERT_TRUE(files::replace_file(fd->get(), "link.txt", "replaced"));
  EXPECT_FALSE(fs::is_symlink(dir / "link.txt"));
  EXPECT_EQ(testing::read_file(dir / "link.txt"), "replaced");
  EXPECT_EQ(testing::read_file(dir / "target.txt"), "untouched");

  ASSERT_TRUE(files::replace_file(fd->get(), "fresh.txt", ""));
  EXPECT_TRUE(fs::is_regular_file(dir / "fresh.txt"));
  EXPECT_EQ(fs::file_size(dir / "fresh.txt"), 0u);
}

}  // namespace
}  // namespace korvel
