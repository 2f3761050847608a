#include "desktop/shell_commands.hpp"

#include <exception>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "desktop/gobject.hpp"
#include "desktop/host.hpp"
#include "desktop/shell_rules.hpp"

namespace korvel::desktop {

void ShellCommands::add(std::string_view service, std::string_view command, ShellHandler handler) {
  handlers_.insert_or_assign(fmt::format("plugin:{}|{}", service, command), std::move(handler));
}

const ShellHandler* ShellCommands::find(std::string_view name) const {
  auto it = handlers_.find(name);
  return it == handlers_.end() ? nullptr : &it->second;
}

std::vector<std::string> ShellCommands::names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : handlers_) out.push_back(name);
  return out;
}

const ShellCommands& shell_commands() {
  static const ShellCommands table = [] {
    ShellCommands t;
    add_window_commands(t);
    add_webview_commands(t);
    add_app_commands(t);
    return t;
  }();
  return table;
}

// The access list is what is registered: nothing is granted that would only answer "not supported".
bool command_granted(const PluginCommand& command) {
  return shell_commands().find(fmt::format("plugin:{}|{}", command.service, command.command)) != nullptr;
}

Answer run_shell_command(Host& host, Window& caller, const std::string& name, const json& args) {
  const ShellHandler* handler = shell_commands().find(name);
  if (!handler || !caller.bridged) return fail(acl_refusal_text(name));
  try {
    ShellCaller who{host, caller};
    return (*handler)(who, Args(name, args));
  } catch (const std::exception& e) {
    spdlog::error("command {} failed unexpectedly: {}", name, e.what());
    return fail(fmt::format("internal error in {}: {}", name, e.what()));
  }
}

void run_on_main(std::function<void()> fn) {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        try {
          (*static_cast<std::function<void()>*>(p))();
        } catch (const std::exception& e) {
          spdlog::error("GTK-thread task failed: {}", e.what());
        }
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void idle_with(gpointer object, void (*fn)(gpointer object)) {
  struct Task {
    gpointer object;
    void (*fn)(gpointer);
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer p) -> gboolean {
        auto* task = static_cast<Task*>(p);
        task->fn(task->object);
        return G_SOURCE_REMOVE;
      },
      new Task{g_object_ref(object), fn},
      [](gpointer p) {
        auto* task = static_cast<Task*>(p);
        g_object_unref(task->object);
        delete task;
      });
}

bool launch_uri(const std::string& uri, std::string* error) {
  GError* raw = nullptr;
  const gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw);
  GErrorPtr err(raw);
  if (!ok && error) *error = err ? err->message : "unknown error";
  return ok;
}

}  // namespace korvel::desktop
