#include "lib/commands.hpp"

namespace korvel {

void add_lib_commands(CommandTable& table) {
  auto add = [&](const char* name, Handler handler) {
    table.add(Command{name, Mode::Sync, Lane::Main, std::move(handler)});
  };
#define KORVEL_ARG(var, reader, key) \
  auto var = a.reader(key);          \
  if (!var) return fail(var.error())

  add("workspace_desktop_dir", [](const Args&) { return workspace_desktop_dir(); });
  add("workspace_list_desktop_dirs", [](const Args& a) -> Answer {
    KORVEL_ARG(query, string, "query");
    return workspace_list_desktop_dirs(*query);
  });
  add("workspace_resolve_dir", [](const Args& a) -> Answer {
    KORVEL_ARG(input, string, "input");
    return workspace_resolve_dir(*input);
  });
  add("workspace_create_desktop_dir", [](const Args& a) -> Answer {
    KORVEL_ARG(name, string, "name");
    return workspace_create_desktop_dir(*name);
  });

  add("project_list_dir", [](const Args& a) -> Answer {
    KORVEL_ARG(root, string, "root");
    KORVEL_ARG(relative, string, "relative");
    return project_list_dir(*root, *relative);
  });
  add("project_read_file", [](const Args& a) -> Answer {
    KORVEL_ARG(root, string, "root");
    KORVEL_ARG(relative, string, "relative");
    return project_read_file(*root, *relative);
  });
  add("project_write_file", [](const Args& a) -> Answer {
    KORVEL_ARG(root, string, "root");
    KORVEL_ARG(relative, string, "relative");
    KORVEL_ARG(contents, string, "contents");
    return project_write_file(*root, *relative, *contents);
  });

  add("copy_file_to_dir", [](const Args& a) -> Answer {
    KORVEL_ARG(source, string, "source");
    KORVEL_ARG(dest_dir, string, "destDir");
    return copy_file_to_dir(*source, *dest_dir);
  });
  add("save_bytes_to_dir", [](const Args& a) -> Answer {
    KORVEL_ARG(bytes, bytes, "bytes");
    KORVEL_ARG(filename, string, "filename");
    KORVEL_ARG(dest_dir, string, "destDir");
    return save_bytes_to_dir(*bytes, *filename, *dest_dir);
  });
  add("save_bytes_to_temp", [](const Args& a) -> Answer {
    KORVEL_ARG(bytes, bytes, "bytes");
    KORVEL_ARG(filename, string, "filename");
    return save_bytes_to_temp(*bytes, *filename);
  });

  add("memory_root", [](const Args&) { return memory_root(); });
  add("memory_list_all", [](const Args&) { return memory_list_all(); });
  add("memory_read", [](const Args& a) -> Answer {
    KORVEL_ARG(workspace, string, "workspace");
    KORVEL_ARG(file, string, "file");
    return memory_read(*workspace, *file);
  });
  add("memory_save_note", [](const Args& a) -> Answer {
    KORVEL_ARG(workspace, string, "workspace");
    KORVEL_ARG(file, string, "file");
    KORVEL_ARG(contents, string, "contents");
    return memory_save_note(*workspace, *file, *contents);
  });
  add("memory_delete", [](const Args& a) -> Answer {
    KORVEL_ARG(workspace, string, "workspace");
    KORVEL_ARG(file, string, "file");
    return memory_delete(*workspace, *file);
  });
  add("memory_write_index", [](const Args& a) -> Answer {
    KORVEL_ARG(workspace, string, "workspace");
    KORVEL_ARG(contents, string, "contents");
    return memory_write_index(*workspace, *contents);
  });
  add("memory_sync_project", [](const Args& a) -> Answer {
    KORVEL_ARG(project_root, string, "projectRoot");
    KORVEL_ARG(contents, string, "contents");
    return memory_sync_project(*project_root, *contents);
  });
#undef KORVEL_ARG
}

}  // namespace korvel
