/*
 * Turns libgit2's last error into one line of text: the message, decoded as lossy UTF-8, then the
 * class name and code name when they are known. The thread's error is cleared afterwards, so the
 * next failure does not report stale text.
 */
#include "git/error.hpp"

#include <git2.h>

#include <array>
#include <fmt/core.h>

#include "base/utf8.hpp"
#include "git/text.hpp"

namespace korvel::git {

// Class 0 or any number past the table answers empty, and git_error_text then adds no class part.
std::string_view error_class_name(int klass) {
  // Indexed by libgit2's class number.
  static constexpr std::array<std::string_view, 35> kNames = {
      "",         "NoMemory",  "Os",       "Invalid",  "Reference",  "Zlib",       "Repository",
      "Config",   "Regex",     "Odb",      "Index",    "Object",     "Net",        "Tag",
      "Tree",     "Indexer",   "Ssl",      "Submodule", "Thread",    "Stash",      "Checkout",
      "FetchHead", "Merge",    "Ssh",      "Filter",   "Revert",     "Callback",   "CherryPick",
      "Describe", "Rebase",    "Filesystem", "Patch",  "Worktree",   "Sha1",       "Http"};
  if (klass < 1 || klass >= static_cast<int>(kNames.size())) return {};
  return kNames[static_cast<std::size_t>(klass)];
}

// Any code not listed, including 0 and -1, answers empty, so no code part is added.
std::string_view error_code_name(int code) {
  switch (code) {
    case -3: return "NotFound";
    case -4: return "Exists";
    case -5: return "Ambiguous";
    case -6: return "BufSize";
    case -7: return "User";
    case -8: return "BareRepo";
    case -9: return "UnbornBranch";
    case -10: return "Unmerged";
    case -11: return "NotFastForward";
    case -12: return "InvalidSpec";
    case -13: return "Conflict";
    case -14: return "Locked";
    case -15: return "Modified";
    case -16: return "Auth";
    case -17: return "Certificate";
    case -18: return "Applied";
    case -19: return "Peel";
    case -20: return "Eof";
    case -21: return "Invalid";
    case -22: return "Uncommitted";
    case -33: return "HashsumMismatch";
    case -34: return "IndexDirty";
    case -35: return "ApplyFail";
    case -36: return "Owner";
    default: return {};
  }
}

std::string git_error_text(int code) {
  const git_error* last = git_error_last();
  // With no last error, or one without a message, the text starts from kUnknownGitError.
  std::string text = last && last->message ? utf8::lossy(last->message) : std::string(kUnknownGitError);
  if (last) {
    if (auto name = error_class_name(last->klass); !name.empty())
      text += fmt::format("; class={} ({})", name, last->klass);
  }
  if (auto name = error_code_name(code); !name.empty()) text += fmt::format("; code={} ({})", name, code);
  git_error_clear();
  return text;
}

void clear_git_error() { git_error_clear(); }

}  // namespace korvel::git
