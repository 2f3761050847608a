#pragma once
// Workspace folders, project files, file drops and the memory vault: the core's boundary to the user's disk.
// Each handler carries its command's name and answers a JSON value or one error text.
#include <cstdint>
#include <string>
#include <vector>

#include "bridge/dispatcher.hpp"

namespace korvel {

Answer workspace_desktop_dir();
Answer workspace_list_desktop_dirs(const std::string& query);
Answer workspace_resolve_dir(const std::string& input);
Answer workspace_create_desktop_dir(const std::string& name);

Answer project_list_dir(const std::string& root, const std::string& relative);
Answer project_read_file(const std::string& root, const std::string& relative);
Answer project_write_file(const std::string& root, const std::string& relative, const std::string& contents);

Answer copy_file_to_dir(const std::string& source, const std::string& dest_dir);
Answer save_bytes_to_dir(const std::vector<std::uint8_t>& bytes, const std::string& filename,
                         const std::string& dest_dir);
Answer save_bytes_to_temp(const std::vector<std::uint8_t>& bytes, const std::string& filename);

Answer memory_root();
Answer memory_list_all();
Answer memory_read(const std::string& workspace, const std::string& file);
Answer memory_save_note(const std::string& workspace, const std::string& file, const std::string& contents);
Answer memory_delete(const std::string& workspace, const std::string& file);
Answer memory_write_index(const std::string& workspace, const std::string& contents);
Answer memory_sync_project(const std::string& project_root, const std::string& contents);

void add_lib_commands(CommandTable& table);

}  // namespace korvel
