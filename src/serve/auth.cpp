/*
 * Decides who may reach serve mode, as pure functions over request text: it makes and compares
 * tokens, finds parameters and cookies, and checks origins and Host headers. The query helpers
 * share one "&" splitter and compare keys after percent-decoding, so an escaped name matches like
 * a plain one. host_allowed splits a Host header into name and port, then accepts a loopback name,
 * the configured host, or any address literal when the configured host is an unspecified address.
 */
#include "serve/auth.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include <vector>

#include <boost/asio/ip/address.hpp>

#include <fmt/format.h>

namespace korvel::serve {

// Each byte becomes two digits, high nibble first: 0xa7 gives "a7", so 32 bytes give 64
// characters. If RAND_bytes fails, OpenSSL's queued error code goes into the message.
Result<std::string> random_hex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) {
    return fail(fmt::format("no random bytes from OpenSSL (error {:x})", ERR_get_error()));
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char c : raw) {
    out += kDigits[c >> 4];
    out += kDigits[c & 0xf];
  }
  return out;
}

bool secure_equals(std::string_view a, std::string_view b) {
  // The lengths are compared openly and only the contents in constant time; two empty texts are
  // equal without calling CRYPTO_memcmp.
  if (a.size() != b.size()) return false;
  return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Calls fn(raw_param) for each "&"-separated parameter, empty ones skipped.
template <class Fn>
void for_each_param(std::string_view query, Fn fn) {
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto param = query.substr(0, amp);
    if (!param.empty()) fn(param);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
}

// A parameter without "=" is all key, and param_value then gives an empty value, so "flag" reads
// as flag with value "".
std::string_view param_key(std::string_view param) { return param.substr(0, param.find('=')); }

std::string_view param_value(std::string_view param) {
  const auto eq = param.find('=');
  return eq == std::string_view::npos ? std::string_view{} : param.substr(eq + 1);
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two hex digits after "%", so "%4" at the end or "%zz" is copied as written.
    // "%41" gives hi 4 and lo 1, 4*16+1 = 65, which is "A", and the loop then steps past both
    // digits.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

Target split_target(std::string_view target) {
  const auto q = target.find('?');
  if (q == std::string_view::npos) return {target, {}};
  return {target.substr(0, q), target.substr(q + 1)};
}

std::optional<std::string> query_param(std::string_view query, std::string_view name) {
  std::optional<std::string> found;
  for_each_param(query, [&](std::string_view param) {
    // Only the first match is kept, with its key and value decoded: "a=1&a=2" gives "1".
    if (!found && percent_decode(param_key(param)) == name) found = percent_decode(param_value(param));
  });
  return found;
}

std::string target_without_param(std::string_view target, std::string_view name) {
  const auto [path, query] = split_target(target);
  std::string kept;
  for_each_param(query, [&](std::string_view param) {
    // Keys are matched decoded, so "%74oken=x" is dropped just like "token=x", while kept
    // parameters are copied undecoded. "/?token=abc&x=1" with name token gives "/?x=1", and
    // "?token=abc" gives "/".
    if (percent_decode(param_key(param)) == name) return;
    kept += kept.empty() ? "" : "&";
    kept += param;
  });
  std::string out(path.empty() ? "/" : path);
  if (!kept.empty()) out += "?" + kept;
  return out;
}

std::optional<std::string_view> cookie_value(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const auto semi = header.find(';');
    const auto pair = trim(header.substr(0, semi));
    const auto eq = pair.find('=');
    // Pairs without "=" are skipped, and names and values are trimmed of spaces and tabs. The
    // returned view points into header and lives only as long as that text.
    if (eq != std::string_view::npos && trim(pair.substr(0, eq)) == name) {
      auto value = trim(pair.substr(eq + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      return value;
    }
    if (semi == std::string_view::npos) break;
    header.remove_prefix(semi + 1);
  }
  return std::nullopt;
}

std::string format_origin(std::string_view host, unsigned short port) {
  if (host.find(':') != std::string_view::npos && !host.starts_with('[')) return fmt::format("http://[{}]:{}", host, port);
  return fmt::format("http://{}:{}", host, port);
}

bool same_origin(std::string_view header, std::string_view origin) {
  if (header.size() != origin.size()) return false;
  for (std::size_t i = 0; i < header.size(); ++i)
    if (lower(header[i]) != lower(origin[i])) return false;
  return true;
}

namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string_view unbracket(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

std::optional<boost::asio::ip::address> address_of(std::string_view host) {
  boost::system::error_code ec;
  // Only address literals parse. A name such as "example.com" gives nullopt, because make_address
  // does no lookup.
  auto address = boost::asio::ip::make_address(std::string(unbracket(host)), ec);
  if (ec) return std::nullopt;
  return address;
}

}  // namespace

bool is_loopback_host(std::string_view host) {
  if (iequals(host, "localhost")) return true;
  auto address = address_of(host);
  return address && address->is_loopback();
}

bool host_allowed(std::string_view header, std::string_view configured_host, std::uint16_t port) {
  std::string_view name = header;
  std::string_view port_text;
  if (header.starts_with('[')) {
    const auto close = header.find(']');
    // A bracketed name must be closed and then followed by nothing or by ":" and a port, so
    // "[::1]x" is refused.
    if (close == std::string_view::npos) return false;
    name = header.substr(0, close + 1);
    const auto rest = header.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port_text = rest.substr(1);
    }
  } else if (const auto colon = header.find(':'); colon != std::string_view::npos) {
    name = header.substr(0, colon);
    port_text = header.substr(colon + 1);
  }
  // A browser leaves the port out only when it is the scheme's default.
  if (port_text.empty() ? port != 80 : port_text != std::to_string(port)) return false;
  if (name.empty()) return false;
  if (is_loopback_host(name) || iequals(unbracket(name), unbracket(configured_host))) return true;
  // Listening on every address: any address literal names us, and no DNS name can be rebound to one.
  auto configured = address_of(configured_host);
  return configured && configured->is_unspecified() && address_of(name).has_value();
}

}  // namespace korvel::serve
