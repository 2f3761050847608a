#pragma once
// Serve mode: the embedded UI over HTTP and the command bridge over one WebSocket per page, on the same
// Core the desktop window uses. Protocol: docs/serve-protocol.md.
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

#include "core/core.hpp"
#include "base/result.hpp"

namespace korvel::serve {

struct ServeOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;  // 0: a free port
  std::string token;
};

class ServeServer {
 public:
  ServeServer(Core& core, ServeOptions options);
  ~ServeServer();
  ServeServer(const ServeServer&) = delete;
  ServeServer& operator=(const ServeServer&) = delete;

  // Resolves the host and binds. The error is a text for the user ("cannot listen on ...: ...").
  Result<void> listen();

  // Valid once listen() succeeded.
  std::uint16_t port() const;
  std::string origin() const;  // "http://HOST:PORT", the only origin a WebSocket handshake may name
  std::string url() const;     // origin + "/?token=TOKEN", the address the user opens
  bool is_loopback() const;    // whether the bound address is a loopback one

  // The loop the server runs on, for a caller's own signal set or timers.
  boost::asio::io_context& io_context();

  // Serves until stop(); returns at once if listen() was not called or failed.
  void run();
  // From any thread: stops accepting, closes every connection, makes run() return.
  void stop();

  // WebSocket clients currently connected (for tests and logs).
  std::size_t client_count() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace korvel::serve
