/*
 * Registers the workspace, project file, file-drop and memory vault handlers in the command table.
 * Handlers with parameters are wrapped by typed, given the argument names in the same order as the
 * function's parameters; the others ignore their arguments.
 */
#include "lib/commands.hpp"

namespace korvel {

void add_lib_commands(CommandTable& table) {
  // Every command here is added with Mode::Sync and Lane::Main; a command needing another mode or
  // lane has to be added with table.add directly.
  auto add = [&](const char* name, Handler handler) {
    table.add(Command{name, Mode::Sync, Lane::Main, std::move(handler)});
  };
  using S = std::string;
  using Bytes = std::vector<std::uint8_t>;
  add("workspace_desktop_dir", [](const Args&) { return workspace_desktop_dir(); });
  add("workspace_list_desktop_dirs", typed<S>({"query"}, workspace_list_desktop_dirs));
  add("workspace_resolve_dir", typed<S>({"input"}, workspace_resolve_dir));
  add("workspace_create_desktop_dir", typed<S>({"name"}, workspace_create_desktop_dir));

  add("project_list_dir", typed<S, S>({"root", "relative"}, project_list_dir));
  add("project_read_file", typed<S, S>({"root", "relative"}, project_read_file));
  add("project_write_file", typed<S, S, S>({"root", "relative", "contents"}, project_write_file));

  add("copy_file_to_dir", typed<S, S>({"source", "destDir"}, copy_file_to_dir));
  // bytes arrives as a byte vector, the only argument here that is not a string.
  add("save_bytes_to_dir", typed<Bytes, S, S>({"bytes", "filename", "destDir"}, save_bytes_to_dir));
  add("save_bytes_to_temp", typed<Bytes, S>({"bytes", "filename"}, save_bytes_to_temp));

  add("memory_root", [](const Args&) { return memory_root(); });
  add("memory_list_all", [](const Args&) { return memory_list_all(); });
  add("memory_read", typed<S, S>({"workspace", "file"}, memory_read));
  add("memory_save_note", typed<S, S, S>({"workspace", "file", "contents"}, memory_save_note));
  add("memory_delete", typed<S, S>({"workspace", "file"}, memory_delete));
  add("memory_write_index", typed<S, S>({"workspace", "contents"}, memory_write_index));
  add("memory_sync_project", typed<S, S>({"projectRoot", "contents"}, memory_sync_project));
}

}  // namespace korvel
