#pragma once
// Who may talk to serve mode: the token a script or the page presents on the WebSocket, the origin a
// handshake must come from and the host every request must name. Pure functions over the request text, so
// that every rule has its own table test.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace korvel::serve {

// `bytes` random bytes from OpenSSL, as lower-case hex.
Result<std::string> random_hex(std::size_t bytes);

// Comparison whose time does not depend on where the texts differ (only on their lengths, which are not
// secret: the token's minimum length is documented and the default one is always 64 characters).
bool secure_equals(std::string_view a, std::string_view b);

// "%41" → "A"; a malformed escape is kept as written. "+" stays "+": a token pasted into the address bar
// reaches us unchanged, and tokens are not form data.
std::string percent_decode(std::string_view text);

// A request target split at the first "?".
struct Target {
  std::string_view path;
  std::string_view query;  // without the "?"
};
Target split_target(std::string_view target);

// The decoded value of the first `name` parameter of a query, if any.
std::optional<std::string> query_param(std::string_view query, std::string_view name);

// The target without any `name` parameter, every other parameter kept as written and in order.
std::string target_without_param(std::string_view target, std::string_view name);

// The value of cookie `name` in a Cookie header ("a=1; b=2"), if present.
std::optional<std::string_view> cookie_value(std::string_view header, std::string_view name);

// "http://HOST:PORT" as the server prints it; an IPv6 literal is bracketed as in any URL.
std::string format_origin(std::string_view host, unsigned short port);

// Browsers serialise an origin's scheme and host in lower case; the user may have typed the host otherwise.
bool same_origin(std::string_view header, std::string_view origin);

// Whether a request's Host header names this server: "localhost", a loopback address or the configured host
// (any address literal when listening on all of them), with our port. Another name means a page whose DNS
// name was pointed at this machine.
bool host_allowed(std::string_view header, std::string_view configured_host, std::uint16_t port);

// Whether `host` (a name or address literal, brackets allowed) is a loopback one.
bool is_loopback_host(std::string_view host);

}  // namespace korvel::serve
