#include "serve/server.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "assets/assets.hpp"
#include "serve/auth.hpp"
#include "bridge/wire.hpp"

namespace korvel::serve {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Request = http::request<http::string_body>;

constexpr auto kHttpTimeout = std::chrono::seconds(30);
constexpr std::size_t kMaxRequestBody = 64 * 1024;
// save_bytes_to_temp carries a file as a JSON array of numbers, about four characters per byte.
constexpr std::size_t kMaxMessage = 64 << 20;
constexpr std::string_view kUnauthorizedText = "Not authorised: open the address that korvel serve printed.\n";
constexpr std::string_view kForbiddenOriginText = "Forbidden: this origin may not use Korvel's bridge.\n";
constexpr std::string_view kNotFoundText = "Not found.\n";
constexpr std::string_view kMethodNotAllowedText = "Method not allowed.\n";

std::string_view sv(beast::string_view s) { return {s.data(), s.size()}; }

// One outgoing WebSocket message, shared by every client that sends it and never copied. An event frame is
// written straight from the emitted event (head + payload + "}"), and it carries the event's delivery ticket:
// the bytes count against the terminal's flow gate until every client has written the frame to its socket or
// gone, so a slow client pauses a flooding terminal instead of growing our memory.
struct Frame {
  std::string head;
  EventPtr event;
  DeliveryTicket ticket;

  std::array<asio::const_buffer, 3> buffers() const {
    if (!event) return {asio::buffer(head), asio::const_buffer(), asio::const_buffer()};
    return {asio::buffer(head), asio::buffer(event->payload),
            asio::const_buffer(wire::kEventFrameTail.data(), wire::kEventFrameTail.size())};
  }
};
using FramePtr = std::shared_ptr<const Frame>;

FramePtr text_frame(std::string text) { return std::make_shared<const Frame>(Frame{std::move(text), nullptr, {}}); }

// The send queue of one WebSocket client. Producers on any thread (event emitters, command workers) push; the
// client's writer on the I/O thread drains it. It is kept apart from the connection so that no other thread
// ever holds the connection: its socket must be closed and freed on the I/O thread.
class Outbox {
 public:
  // `wake` schedules the writer on the I/O thread; it is called with the writer idle and frames waiting.
  explicit Outbox(std::function<void()> wake) : wake_(std::move(wake)) {}

  void push(FramePtr frame) {
    std::lock_guard lock(mutex_);
    if (!open_) return;
    frames_.push_back(std::move(frame));
    if (writing_) return;
    writing_ = true;
    // Under the lock: close() clears wake_ under it, so nothing is ever posted to a loop that is gone.
    wake_();
  }

  // The frame to write first, or null with the writer marked idle.
  FramePtr first() {
    std::lock_guard lock(mutex_);
    return next_locked();
  }

  // The front frame has been written: drop it, and hand out the next one (or null, writer idle). One lock per
  // frame, and no post between frames while the queue is not empty.
  FramePtr advance() {
    FramePtr written;  // released after the lock: its ticket may wake a terminal reader
    std::lock_guard lock(mutex_);
    if (!frames_.empty()) {
      written = std::move(frames_.front());
      frames_.pop_front();
    }
    return next_locked();
  }

  void close() {
    std::deque<FramePtr> dropped;  // freed after the lock, for the same reason
    std::lock_guard lock(mutex_);
    open_ = false;
    writing_ = false;
    wake_ = nullptr;
    dropped.swap(frames_);
  }

 private:
  FramePtr next_locked() {
    if (!open_ || frames_.empty()) {
      writing_ = false;
      return nullptr;
    }
    return frames_.front();
  }

  std::mutex mutex_;  // guards frames_, wake_, writing_, open_
  std::deque<FramePtr> frames_;
  std::function<void()> wake_;
  bool writing_ = false;
  bool open_ = true;
};

// The one event listener of the server: turns each event into one frame and queues it to every client.
class Hub final : public EventListener {
 public:
  void on_event(const EventPtr& event, DeliveryTicket ticket) override {
    std::lock_guard lock(mutex_);
    if (outboxes_.empty()) return;  // nobody to deliver to: the ticket goes back at once
    auto frame = std::make_shared<const Frame>(Frame{wire::event_frame_head(event->name), event, std::move(ticket)});
    for (const auto& outbox : outboxes_) outbox->push(frame);
  }

  bool add(std::shared_ptr<Outbox> outbox) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    outboxes_.push_back(std::move(outbox));
    return true;
  }

  void remove(const Outbox* outbox) {
    std::lock_guard lock(mutex_);
    std::erase_if(outboxes_, [&](const auto& o) { return o.get() == outbox; });
  }

  // The server is stopping: no client gets anything more, and every queued frame (with its ticket) goes.
  void close_all() {
    std::vector<std::shared_ptr<Outbox>> outboxes;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      outboxes.swap(outboxes_);
    }
    for (const auto& outbox : outboxes) outbox->close();
  }

  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return outboxes_.size();
  }

 private:
  mutable std::mutex mutex_;  // guards outboxes_, closed_
  std::vector<std::shared_ptr<Outbox>> outboxes_;
  bool closed_ = false;
};

class WsSession;

// What every connection of one server shares. Fixed before the first connection, except `sessions`.
struct Shared {
  Core& core;
  std::shared_ptr<Hub> hub;
  std::string token;
  std::string cookie_name;
  std::string cookie_value;
  std::string origin;
  std::vector<std::weak_ptr<WsSession>> sessions;  // I/O thread only; for closing them at stop
};

class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(beast::tcp_stream&& stream, std::shared_ptr<Shared> shared)
      : ws_(std::move(stream)), shared_(std::move(shared)) {}

  ~WsSession() { close(); }

  void accept(Request request) {
    request_ = std::move(request);
    beast::get_lowest_layer(ws_).expires_never();  // the WebSocket layer keeps its own timeouts
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    // Terminal output is mostly incompressible base64, and deflate would cost a copy and a pass per frame.
    websocket::permessage_deflate deflate;
    deflate.server_enable = false;
    deflate.client_enable = false;
    ws_.set_option(deflate);
    // Beast fragments by default, splitting every ~8 KiB chunk into several frames and syscalls.
    ws_.auto_fragment(false);
    ws_.read_message_max(kMaxMessage);
    ws_.async_accept(request_, [self = shared_from_this()](beast::error_code ec) { self->on_accept(ec); });
  }

  // I/O thread. Idempotent.
  void close() {
    if (closed_) return;
    closed_ = true;
    ledger_.clear();
    if (outbox_) {
      shared_->hub->remove(outbox_.get());
      outbox_->close();
    }
    auto& socket = beast::get_lowest_layer(ws_).socket();
    beast::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }

 private:
  void on_accept(beast::error_code ec) {
    request_ = {};
    if (ec) {
      spdlog::debug("serve: WebSocket handshake failed: {}", ec.message());
      return;
    }
    outbox_ = std::make_shared<Outbox>([weak = weak_from_this(), executor = ws_.get_executor()] {
      asio::post(executor, [weak] {
        if (auto self = weak.lock()) self->write(self->outbox_->first());
      });
    });
    if (!shared_->hub->add(outbox_)) {  // the server is stopping
      close();
      return;
    }
    std::erase_if(shared_->sessions, [](const auto& w) { return w.expired(); });
    shared_->sessions.push_back(weak_from_this());
    spdlog::debug("serve: client connected ({} in all)", shared_->hub->count());
    ws_.text(true);
    read_next();
  }

  void read_next() {
    ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    if (ec) {
      if (ec != websocket::error::closed && ec != asio::error::operation_aborted)
        spdlog::debug("serve: client connection ended: {}", ec.message());
      close();
      return;
    }
    const auto data = in_.cdata();
    handle(std::string_view(static_cast<const char*>(data.data()), data.size()));
    in_.clear();
    read_next();
  }

  void handle(std::string_view text) {
    auto message = wire::parse(text, wire::Ids::Required);
    if (auto* invoke = std::get_if<wire::Invoke>(&message)) {
      // The answer comes on a worker thread; it goes through the outbox, never through this object.
      shared_->core.dispatcher().dispatch(
          std::move(invoke->cmd), std::move(invoke->args),
          [outbox = outbox_, id = std::move(invoke->id)](Answer answer) {
            outbox->push(text_frame(wire::result_frame(id, answer)));
          });
    } else if (auto* emit = std::get_if<wire::Emit>(&message)) {
      shared_->core.events().emit(emit->name, emit->payload);
    } else if (auto* flow = std::get_if<wire::Flow>(&message)) {
      ledger_.enable(flow->ack);
    } else if (auto* ack = std::get_if<wire::Ack>(&message)) {
      ledger_.ack(ack->name, ack->count);
    } else if (auto* refusal = std::get_if<wire::Refusal>(&message)) {
      outbox_->push(text_frame(wire::refusal_frame(*refusal)));
    }
  }

  // A client that acknowledges output keeps each gated frame, and with it the frame's delivery ticket, until
  // it says the page has handled it: a page that parses slower than the terminal writes then pauses the
  // terminal, rather than piling up output in the browser.
  static bool held_for_ack(const FramePtr& frame) { return frame->event && frame->event->gated(); }

  void write(FramePtr frame) {
    if (!frame || closed_) return;
    if (held_for_ack(frame)) ledger_.sent(frame->event->name);
    // The handler keeps the frame: close() may empty the queue while this write is still in flight.
    ws_.async_write(frame->buffers(), [self = shared_from_this(), frame](beast::error_code ec, std::size_t) {
      if (ec) {
        self->close();
        return;
      }
      if (held_for_ack(frame)) self->ledger_.delivered(frame->event->name, frame);
      self->write(self->outbox_->advance());
    });
  }

  websocket::stream<beast::tcp_stream> ws_;
  std::shared_ptr<Shared> shared_;
  Request request_;  // the upgrade request, kept until the handshake completes
  beast::flat_buffer in_;
  std::shared_ptr<Outbox> outbox_;
  bool closed_ = false;
  wire::AckLedger<FramePtr> ledger_;  // written, not yet acknowledged; I/O thread only
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, std::shared_ptr<Shared> shared)
      : stream_(std::move(socket)), shared_(std::move(shared)) {}

  void start() { read_next(); }

 private:
  void read_next() {
    parser_.emplace();
    parser_->body_limit(kMaxRequestBody);
    stream_.expires_after(kHttpTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    if (ec == http::error::end_of_stream) {
      stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
      return;
    }
    if (ec) return;  // timeout or reset: the socket closes with this object
    Request request = parser_->release();
    if (websocket::is_upgrade(request)) {
      upgrade(std::move(request));
      return;
    }
    respond(request);
  }

  bool has_session_cookie(const Request& request) const {
    auto [it, end] = request.equal_range(http::field::cookie);
    for (; it != end; ++it) {
      auto value = cookie_value(sv(it->value()), shared_->cookie_name);
      if (value && secure_equals(*value, shared_->cookie_value)) return true;
    }
    return false;
  }

  bool has_token(std::string_view query) const {
    auto token = query_param(query, "token");
    return token && secure_equals(*token, shared_->token);
  }

  void upgrade(Request request) {
    const auto target = split_target(sv(request.target()));
    if (target.path != "/bridge") return send_text(request, http::status::not_found, kNotFoundText, false);
    if (!has_token(target.query) && !has_session_cookie(request))
      return send_text(request, http::status::unauthorized, kUnauthorizedText, false);
    // A page of any other site can open a WebSocket to 127.0.0.1 and the browser would attach our cookie;
    // the Origin header is what tells such a page apart from ours.
    const auto origin = request.find(http::field::origin);
    if (origin != request.end() && !same_origin(sv(origin->value()), shared_->origin))
      return send_text(request, http::status::forbidden, kForbiddenOriginText, false);
    std::make_shared<WsSession>(std::move(stream_), shared_)->accept(std::move(request));
  }

  void respond(const Request& request) {
    const bool head = request.method() == http::verb::head;
    const auto target = split_target(sv(request.target()));
    if (has_token(target.query)) return redirect_with_cookie(request);
    if (!has_session_cookie(request))
      return send_text(request, http::status::unauthorized, kUnauthorizedText, request.keep_alive());
    if (request.method() != http::verb::get && !head)
      return send_text(request, http::status::method_not_allowed, kMethodNotAllowedText, request.keep_alive());

    const assets::Asset* asset = assets::find(target.path);
    const bool index = !asset || asset == &assets::index_html();
    if (!asset) asset = &assets::index_html();
    auto set_headers = [&](auto& res) {
      res.set(http::field::content_type, sv_beast(asset->content_type));
      // The page must never come from a cache: a new start has a new cookie and maybe a new build.
      if (index) res.set(http::field::cache_control, "no-store");
      common_headers(res);
      res.keep_alive(request.keep_alive());
    };
    if (head) {
      http::response<http::empty_body> res{http::status::ok, request.version()};
      set_headers(res);
      res.content_length(asset->data.size());
      return send(std::move(res));
    }
    http::response<http::span_body<const char>> res{http::status::ok, request.version()};
    set_headers(res);
    res.body() = {asset->data.data(), asset->data.size()};
    res.prepare_payload();
    send(std::move(res));
  }

  // The token authorises the browser once: it trades it for the session cookie and loses the token from its
  // address bar (and history) at the same time.
  void redirect_with_cookie(const Request& request) {
    http::response<http::string_body> res{http::status::see_other, request.version()};
    res.set(http::field::location, target_without_param(sv(request.target()), "token"));
    res.set(http::field::set_cookie,
            fmt::format("{}={}; HttpOnly; SameSite=Strict; Path=/", shared_->cookie_name, shared_->cookie_value));
    res.set(http::field::cache_control, "no-store");
    common_headers(res);
    res.keep_alive(request.keep_alive());
    res.prepare_payload();
    send(std::move(res));
  }

  void send_text(const Request& request, http::status status, std::string_view text, bool keep_alive) {
    http::response<http::string_body> res{status, request.version()};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.set(http::field::cache_control, "no-store");
    if (status == http::status::method_not_allowed) res.set(http::field::allow, "GET, HEAD");
    common_headers(res);
    if (request.method() != http::verb::head) res.body() = std::string(text);
    res.keep_alive(keep_alive);
    res.prepare_payload();
    if (request.method() == http::verb::head) res.content_length(text.size());
    send(std::move(res));
  }

  template <class Response>
  static void common_headers(Response& res) {
    // The first address carries the token; no page of ours should pass an address on to another site.
    res.set("Referrer-Policy", "no-referrer");
    res.set("X-Content-Type-Options", "nosniff");
  }

  static beast::string_view sv_beast(std::string_view s) { return {s.data(), s.size()}; }

  template <class Body>
  void send(http::response<Body>&& response) {
    auto res = std::make_shared<http::response<Body>>(std::move(response));
    http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
      if (ec) return;
      if (!res->keep_alive()) {
        self->stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        return;
      }
      self->read_next();
    });
  }

  beast::tcp_stream stream_;
  std::shared_ptr<Shared> shared_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

}  // namespace

struct ServeServer::Impl {
  Impl(Core& core, ServeOptions options) : core(core), options(std::move(options)) {}

  ~Impl() {
    // Before the loop goes: an outbox left open would post a later event or answer into a dead loop.
    hub->close_all();
    if (subscribed) core.events().unsubscribe(hub.get());
  }

  Result<void> listen() {
    beast::error_code ec;
    tcp::resolver resolver(io);
    // "[::1]" as in a URL names the same address as "::1".
    std::string_view host = options.host;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    auto results = resolver.resolve(host, std::to_string(options.port),
                                    tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec) return fail(fmt::format("cannot listen on {}: {}", options.host, ec.message()));
    for (const auto& entry : results) {
      const auto endpoint = entry.endpoint();
      acceptor.close(ec);
      acceptor.open(endpoint.protocol(), ec);
      if (ec) continue;
      acceptor.set_option(asio::socket_base::reuse_address(true), ec);
      acceptor.bind(endpoint, ec);
      if (ec) continue;
      acceptor.listen(asio::socket_base::max_listen_connections, ec);
      if (ec) continue;
      break;
    }
    if (ec || !acceptor.is_open()) {
      acceptor.close();
      return fail(fmt::format("cannot listen on {}:{}: {}", options.host, options.port, ec.message()));
    }
    const auto local = acceptor.local_endpoint();
    port = local.port();
    loopback = local.address().is_loopback();

    auto cookie = random_hex(32);
    if (!cookie) return fail(cookie.error());
    shared = std::make_shared<Shared>(Shared{
        .core = core,
        .hub = hub,
        .token = options.token,
        // Cookies ignore ports: two servers on 127.0.0.1 must not overwrite each other's.
        .cookie_name = fmt::format("korvel_session_{}", port),
        .cookie_value = std::move(*cookie),
        .origin = format_origin(options.host, port),
        .sessions = {},
    });
    core.events().subscribe(hub);
    subscribed = true;
    spdlog::info("serve: listening on {} ({})", shared->origin, local.address().to_string());
    accept_next();
    return {};
  }

  void accept_next() {
    acceptor.async_accept(io, [this](beast::error_code ec, tcp::socket socket) {
      if (stopped || !acceptor.is_open()) return;
      if (ec) {
        // Out of descriptors, mostly: retrying at once would spin.
        spdlog::warn("serve: accept failed: {}", ec.message());
        retry.expires_after(std::chrono::milliseconds(100));
        retry.async_wait([this](beast::error_code wait_ec) {
          if (!wait_ec && !stopped) accept_next();
        });
        return;
      }
      // Keystroke echoes are small frames; Nagle would hold each one back for the previous one's ACK.
      socket.set_option(tcp::no_delay(true), ec);
      std::make_shared<HttpSession>(std::move(socket), shared)->start();
      accept_next();
    });
  }

  // I/O thread.
  void stop_now() {
    stopped = true;
    beast::error_code ignored;
    acceptor.close(ignored);
    retry.cancel();
    hub->close_all();
    if (shared) {
      for (const auto& weak : shared->sessions)
        if (auto session = weak.lock()) session->close();
      shared->sessions.clear();
    }
    io.stop();
  }

  Core& core;
  const ServeOptions options;
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  asio::steady_timer retry{io};
  std::shared_ptr<Hub> hub = std::make_shared<Hub>();
  std::shared_ptr<Shared> shared;
  std::uint16_t port = 0;
  bool loopback = false;
  bool subscribed = false;
  bool stopped = false;  // I/O thread only
};

ServeServer::ServeServer(Core& core, ServeOptions options)
    : impl_(std::make_shared<Impl>(core, std::move(options))) {}

ServeServer::~ServeServer() = default;

Result<void> ServeServer::listen() { return impl_->listen(); }

std::uint16_t ServeServer::port() const { return impl_->port; }

std::string ServeServer::origin() const { return format_origin(impl_->options.host, impl_->port); }

std::string ServeServer::url() const { return origin() + "/?token=" + impl_->options.token; }

bool ServeServer::is_loopback() const { return impl_->loopback; }

boost::asio::io_context& ServeServer::io_context() { return impl_->io; }

void ServeServer::run() {
  if (!impl_->acceptor.is_open()) return;
  impl_->io.run();
  // Operations that stop() aborted still hold frames, and with them delivery tickets; let them finish so that
  // every ticket is back before the caller ends the terminal sessions.
  impl_->io.restart();
  impl_->io.poll();
}

void ServeServer::stop() {
  asio::post(impl_->io, [impl = impl_.get()] { impl->stop_now(); });
}

std::size_t ServeServer::client_count() const { return impl_->hub->count(); }

}  // namespace korvel::serve
