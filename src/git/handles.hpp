#pragma once
// One owner per libgit2 object type. Declare a repository before the objects taken from it, so that
// scope exit frees them first and no object outlives the repository it points into.
#include <git2.h>

#include <memory>
#include <string>
#include <utility>

namespace korvel::git {

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const noexcept { Free(p); }
};

template <class T, void (*Free)(T*)>
using Handle = std::unique_ptr<T, Deleter<T, Free>>;

using RepoPtr = Handle<git_repository, git_repository_free>;
using ReferencePtr = Handle<git_reference, git_reference_free>;
using ObjectPtr = Handle<git_object, git_object_free>;
using CommitPtr = Handle<::git_commit, git_commit_free>;
using TreePtr = Handle<git_tree, git_tree_free>;
using TreeEntryPtr = Handle<git_tree_entry, git_tree_entry_free>;
using IndexPtr = Handle<git_index, git_index_free>;
using ConfigPtr = Handle<git_config, git_config_free>;
using StatusListPtr = Handle<git_status_list, git_status_list_free>;
using RevwalkPtr = Handle<git_revwalk, git_revwalk_free>;
using DiffPtr = Handle<git_diff, git_diff_free>;
using RemotePtr = Handle<git_remote, git_remote_free>;
using AnnotatedCommitPtr = Handle<git_annotated_commit, git_annotated_commit_free>;
using SignaturePtr = Handle<git_signature, git_signature_free>;

// A git_buf that libgit2 filled; disposed on scope exit.
struct Buf {
  git_buf buf = GIT_BUF_INIT;
  Buf() = default;
  Buf(const Buf&) = delete;
  Buf& operator=(const Buf&) = delete;
  ~Buf() { git_buf_dispose(&buf); }
  std::string str() const { return buf.ptr ? std::string(buf.ptr, buf.size) : std::string(); }
};

// Runs a libgit2 constructor (`int f(T** out, args...)`) and wraps its result; `rc` receives the code.
template <class Ptr, class Fn, class... A>
Ptr make(int& rc, Fn fn, A&&... args) {
  typename Ptr::pointer raw = nullptr;
  rc = fn(&raw, std::forward<A>(args)...);
  return Ptr(rc < 0 ? nullptr : raw);
}

}  // namespace korvel::git
