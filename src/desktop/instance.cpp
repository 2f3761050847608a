// Single instance without a session bus: GApplication finds the running instance on the session bus; without
// one it silently lets every start become primary. Then a per-user socket in the runtime folder does the
// hand-over instead: the later start sends its arguments as one JSON line and exits.
#include <gio/gunixsocketaddress.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "bridge/wire.hpp"
#include "desktop/gobject.hpp"
#include "desktop/host_internal.hpp"

namespace korvel::desktop {

std::string Host::socket_path() const {
  return fmt::format("{}/{}.sock", g_get_user_runtime_dir(), options_.application_id);
}

bool Host::hand_over_by_socket(const std::vector<std::string>& args) {
  const std::string path = socket_path();
  struct stat st {};
  // Only a socket of our own user: a planted one must not receive our arguments.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) return false;
  GError* raw_error = nullptr;
  auto client = adopt(g_socket_client_new());
  auto address = adopt(g_unix_socket_address_new(path.c_str()));
  auto connection =
      adopt(g_socket_client_connect(client.get(), G_SOCKET_CONNECTABLE(address.get()), nullptr, &raw_error));
  GErrorPtr error(raw_error);
  if (!connection) {
    ::unlink(path.c_str());  // left behind by an instance that is gone
    return false;
  }
  const std::string line = wire::dump(json(args)) + "\n";
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection.get()));
  const gboolean sent = g_output_stream_write_all(out, line.data(), line.size(), nullptr, nullptr, nullptr);
  g_io_stream_close(G_IO_STREAM(connection.get()), nullptr, nullptr);
  return sent;
}

void Host::listen_on_socket() {
  const std::string path = socket_path();
  ::unlink(path.c_str());
  GError* raw_error = nullptr;
  socket_service_ = adopt(g_threaded_socket_service_new(2));
  auto address = adopt(g_unix_socket_address_new(path.c_str()));
  const mode_t old_mask = ::umask(0077);
  const gboolean ok = g_socket_listener_add_address(G_SOCKET_LISTENER(socket_service_.get()), address.get(),
                                                    G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, nullptr,
                                                    nullptr, &raw_error);
  ::umask(old_mask);
  GErrorPtr error(raw_error);
  if (!ok) {
    spdlog::warn("no session bus and no hand-over socket ({}): later starts open their own window",
                 error ? error->message : "unknown error");
    return;
  }
  socket_listening_ = true;
  // Runs on a service thread, so a slow client never stalls the window.
  g_signal_connect(socket_service_.get(), "run", G_CALLBACK(+[](GThreadedSocketService*, GSocketConnection* connection,
                                                          GObject*, gpointer self) -> gboolean {
    GSocket* socket = g_socket_connection_get_socket(connection);
    auto peer = adopt(g_socket_get_credentials(socket, nullptr));
    const bool same_user = peer && g_credentials_get_unix_user(peer.get(), nullptr) == ::getuid();
    if (!same_user) return TRUE;
    auto in = adopt(g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection))));
    gsize length = 0;
    GCharPtr text(g_data_input_stream_read_line(in.get(), &length, nullptr, nullptr));
    if (!text || length > 65536) return TRUE;
    const std::string_view line(text.get(), length);
    if (wire::scan(line).depth > wire::kMaxDepth) return TRUE;
    const json args = json::parse(line, nullptr, false);
    std::vector<std::string> list;
    if (args.is_array())
      for (const auto& a : args)
        if (a.is_string()) list.push_back(a.get<std::string>());
    auto* host = static_cast<Host*>(self);
    run_on_main([host, list = std::move(list)] { host->second_launch(list); });
    return TRUE;
  }), this);
  g_socket_service_start(socket_service_.get());
}

}  // namespace korvel::desktop
