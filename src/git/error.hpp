#pragma once
// libgit2 failures as the one-line texts the bridge answers.
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace korvel::git {

inline constexpr std::string_view kUnknownGitError = "an unknown git error occurred";
// Prefixes of failures that several commands answer, each followed by the git error text.
inline constexpr std::string_view kHeadFailed = "Failed to get HEAD: ";
inline constexpr std::string_view kHeadCommitFailed = "Failed to get HEAD commit: ";
inline constexpr std::string_view kGetIndexFailed = "Failed to get index: ";
inline constexpr std::string_view kWriteIndexFailed = "Failed to write index: ";
// A text that would have to cross into libgit2 as a C string but holds a NUL byte.
inline constexpr std::string_view kNulByteText = "data contained a nul byte that could not be represented as a string";

// The last libgit2 error of this thread with its class and code names, e.g.
// "reference 'refs/heads/x' not found; class=Reference (4); code=NotFound (-3)". Clears the error, so a
// later failure that sets none is not described by a stale one.
std::string git_error_text(int code);

// The names used in the text; empty for numbers without a name.
std::string_view error_class_name(int klass);
std::string_view error_code_name(int code);

// `prefix` followed by the git error text of `code`.
inline std::unexpected<std::string> git_fail(std::string_view prefix, int code) {
  return fail(std::string(prefix) + git_error_text(code));
}

// Forget any error left by an earlier call on this thread.
void clear_git_error();

}  // namespace korvel::git
