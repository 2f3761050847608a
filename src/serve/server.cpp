#include "serve/server.hpp"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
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
using Clock = std::chrono::steady_clock;

// A request must arrive whole within this; a client that opens connections and sends nothing is cut off soon.
constexpr auto kHttpTimeout = std::chrono::seconds(5);
// Connections that have not become an authorised WebSocket. Beyond this, new ones are closed at once, so
// that a flood of idle connections cannot take every descriptor.
constexpr std::size_t kMaxHttpSessions = 64;
constexpr std::size_t kMaxRequestBody = 64 * 1024;
// A dropped file (at most 32 MiB) arrives as base64, four characters for three bytes; older pages send a JSON
// array of numbers, about four characters a byte.
constexpr std::size_t kMaxMessage = 64 << 20;
constexpr std::string_view kUnauthorizedText = "Not authorised: open the address that korvel serve printed.\n";
constexpr std::string_view kForbiddenOriginText = "Forbidden: this origin may not use Korvel's bridge.\n";
constexpr std::string_view kForbiddenHostText = "Forbidden: this server does not answer for that host name.\n";
// Names the core emits; a page emitting one would be forging terminal output, a link or a window event to
// every other page.
constexpr std::array<std::string_view, 3> kReservedEventPrefixes = {"pty://", "deep-link://", "korvel://"};
// Sent to one client only, when terminal output was skipped for it (see Lag below).
constexpr std::string_view kMissedOutputEvent = "korvel://output-missed";
constexpr std::string_view kNotFoundText = "Not found.\n";
constexpr std::string_view kMethodNotAllowedText = "Method not allowed.\n";

std::string_view sv(beast::string_view s) { return {s.data(), s.size()}; }

void set_close_on_exec(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }

// One outgoing WebSocket message, shared by every client that sends it and never copied. An event frame is
// written straight from the emitted event (head + payload + "}"), and it carries the event's delivery ticket:
// the bytes count against the terminal's flow gate until every client has written the frame to its socket or
// gone, so a slow client pauses a flooding terminal instead of growing our memory.
struct Frame {
  std::string head;
  EventPtr event;
  DeliveryTicket ticket;
  Clock::time_point made{};

  std::array<asio::const_buffer, 3> buffers() const {
    if (!event) return {asio::buffer(head), asio::const_buffer(), asio::const_buffer()};
    return {asio::buffer(head), asio::buffer(event->payload),
            asio::const_buffer(wire::kEventFrameTail.data(), wire::kEventFrameTail.size())};
  }
};
using FramePtr = std::shared_ptr<const Frame>;

FramePtr text_frame(std::string text) { return std::make_shared<const Frame>(Frame{std::move(text), nullptr, {}, {}}); }

bool gated(const FramePtr& frame) { return frame->event && frame->event->gated(); }

// The send queue of one WebSocket client. Producers on any thread (event emitters, command workers) push; the
// client's writer on the I/O thread drains it. It is kept apart from the connection so that no other thread
// ever holds the connection: its socket must be closed and freed on the I/O thread.
class Outbox {
 public:
  // Whether a gated event may be written now: its client has room for it. Asked on the I/O thread only, under
  // the outbox's lock.
  using Room = std::function<bool(const Event& event)>;

  // `wake` schedules the writer on the I/O thread; it is called with the writer idle and frames waiting.
  Outbox(std::function<void()> wake, Room room) : wake_(std::move(wake)), room_(std::move(room)) {}

  void push(FramePtr frame) {
    std::lock_guard lock(mutex_);
    if (!open_) return;
    if (skipping_ && gated(frame)) {
      skipped_.insert(frame->event->name);
      return;
    }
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

  // When the oldest gated frame still waiting here was made.
  std::optional<Clock::time_point> oldest_gated() {
    std::lock_guard lock(mutex_);
    for (const auto& frame : frames_)
      if (gated(frame)) return frame->made;
    return std::nullopt;
  }

  // Skipping: gated frames are dropped rather than queued, the waiting ones too (except one being written),
  // and the names of their events are kept. Turning it off answers those names.
  std::set<std::string> skip_gated(bool on) {
    std::deque<FramePtr> dropped;  // freed after the lock: their tickets may wake terminal readers
    std::lock_guard lock(mutex_);
    skipping_ = on;
    if (!on) return std::exchange(skipped_, {});
    std::deque<FramePtr> kept;
    for (std::size_t i = 0; i < frames_.size(); ++i) {
      auto& frame = frames_[i];
      const bool in_flight = i == 0 && writing_;
      if (gated(frame) && !in_flight) {
        skipped_.insert(frame->event->name);
        dropped.push_back(std::move(frame));
      } else {
        kept.push_back(std::move(frame));
      }
    }
    frames_.swap(kept);
    return skipped_;
  }

  // The client made room for terminal output: an idle writer with frames waiting starts again.
  void room_made() {
    std::lock_guard lock(mutex_);
    if (writing_ || !open_ || frames_.empty()) return;
    writing_ = true;
    wake_();
  }

  // Nothing queued and nothing being written.
  bool idle() {
    std::lock_guard lock(mutex_);
    return !writing_ && frames_.empty();
  }

  void close() {
    std::deque<FramePtr> dropped;  // freed after the lock, for the same reason
    std::lock_guard lock(mutex_);
    open_ = false;
    writing_ = false;
    wake_ = nullptr;
    room_ = nullptr;
    dropped.swap(frames_);
  }

 private:
  // Answers share the empty key with every event that is not a terminal's.
  static std::string_view key_of(const FramePtr& frame) {
    return frame->event ? wire::delivery_key(frame->event->name) : std::string_view();
  }

  // The next frame goes to the front. Each key keeps its own order, but the keys take turns, the one served
  // longest ago first: a keystroke's echo in a quiet terminal is not queued behind eleven floods.
  FramePtr next_locked() {
    if (!open_ || frames_.empty()) {
      writing_ = false;
      return nullptr;
    }
    std::size_t best = frames_.size();
    std::uint64_t best_turn = 0;
    std::vector<std::string_view> seen;
    for (std::size_t i = 0; i < frames_.size(); ++i) {
      const std::string_view key = key_of(frames_[i]);
      if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
      seen.push_back(key);
      if (gated(frames_[i]) && !room_(*frames_[i]->event)) continue;  // this key waits, and what follows it
      auto turn = served_.find(key);
      const std::uint64_t t = turn == served_.end() ? 0 : turn->second;
      if (best == frames_.size() || t < best_turn) best = i, best_turn = t;
      if (t == 0) break;  // never served: nobody goes before it
    }
    if (best == frames_.size()) {
      writing_ = false;
      return nullptr;
    }
    if (best != 0) {
      FramePtr chosen = std::move(frames_[best]);
      frames_.erase(frames_.begin() + static_cast<std::ptrdiff_t>(best));
      frames_.push_front(std::move(chosen));
    }
    if (served_.size() > kMaxKeys) served_.clear();  // ended terminals: the turns start afresh
    served_[std::string(key_of(frames_.front()))] = ++turn_;
    return frames_.front();
  }

  static constexpr std::size_t kMaxKeys = 256;

  std::mutex mutex_;  // guards every member below
  std::deque<FramePtr> frames_;
  std::map<std::string, std::uint64_t, std::less<>> served_;  // each key's last turn
  std::uint64_t turn_ = 0;
  bool skipping_ = false;
  std::set<std::string> skipped_;
  std::function<void()> wake_;
  Room room_;
  bool writing_ = false;
  bool open_ = true;
};

// The one event listener of the server: turns each event into one frame and queues it to every client.
class Hub final : public EventListener {
 public:
  void on_event(const EventPtr& event, DeliveryTicket ticket) override {
    std::lock_guard lock(mutex_);
    if (outboxes_.empty()) return;  // nobody to deliver to: the ticket goes back at once
    auto frame = std::make_shared<const Frame>(
        Frame{wire::event_frame_head(event->name), event, std::move(ticket), Clock::now()});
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
  std::string origin;
  std::string host;  // as configured
  std::uint16_t port = 0;
  std::vector<std::weak_ptr<WsSession>> sessions;  // I/O thread only; for closing them at stop
  std::size_t http_sessions = 0;                   // I/O thread only; connections not yet a WebSocket
};

// How long a client may hold terminal output before it stops holding anyone else's terminal.
constexpr auto kLagGrace = std::chrono::seconds(3);
constexpr auto kLagCheck = std::chrono::milliseconds(500);
// Terminal output (base64) written to an acknowledging page and not yet handled by it: about half a second of
// what a page parses while one pane floods, enough to keep it busy. While several flood, the page takes its
// messages in turn with parsing all of them, so the same bytes take several times longer to get through: the
// window shrinks with the number of terminals waiting, down to a frame or two.
constexpr std::size_t kPageWindow = 1 << 20;
constexpr std::size_t kPageWindowFloor = 128 << 10;
// A small frame of a terminal with nothing outstanding (a keystroke's echo) goes past a full window: it then
// waits only for what is already in the socket, not for the page to work through other floods.
constexpr std::size_t kQuietFrame = 8 << 10;

class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(beast::tcp_stream&& stream, std::shared_ptr<Shared> shared)
      : ws_(std::move(stream)), shared_(std::move(shared)), lag_timer_(ws_.get_executor()) {}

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
    lag_timer_.cancel();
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
    // The room check runs on the I/O thread with the outbox open, and close() closes the outbox before this
    // object goes: `this` is alive whenever it is asked.
    outbox_ = std::make_shared<Outbox>(
        [weak = weak_from_this(), executor = ws_.get_executor()] {
          asio::post(executor, [weak] {
            if (auto self = weak.lock()) self->write(self->outbox_->first());
          });
        },
        [this](const Event& event) { return has_room(event); });
    if (!shared_->hub->add(outbox_)) {  // the server is stopping
      close();
      return;
    }
    std::erase_if(shared_->sessions, [](const auto& w) { return w.expired(); });
    shared_->sessions.push_back(weak_from_this());
    spdlog::debug("serve: client connected ({} in all)", shared_->hub->count());
    ws_.text(true);
    read_next();
    watch_lag();
  }

  // Every client shares each terminal's flow gate, so one that stops taking output (a frozen tab, a script
  // that turned acknowledgements on and never sends them) would hold every terminal for every client. Once
  // it has held output for kLagGrace it holds nothing more: what it holds is let go, gated output skips it
  // until it has caught up (taken everything queued and, when it acknowledges, acknowledged again), and it is
  // told which terminals' output it missed, so that it never misses output silently. A client that is still
  // taking or acknowledging output is slow, not stalled: a page parsing twelve floods at once holds old frames
  // for seconds, and pausing the terminals to its pace is the flow control working, not a reason to drop output.
  void watch_lag() {
    lag_timer_.expires_after(kLagCheck);
    lag_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec || self->closed_) return;
      self->check_lag();
      self->watch_lag();
    });
  }

  void check_lag() {
    if (!lagging_) {
      auto oldest = outbox_->oldest_gated();
      ledger_.for_each_oldest([&](const FramePtr& frame) {
        if (!oldest || frame->made < *oldest) oldest = frame->made;
      });
      const auto now = Clock::now();
      if (oldest && now - *oldest > kLagGrace && now - last_progress_ > kLagGrace) start_lag();
    } else if (outbox_->idle() && (!ledger_.enabled() || acked_since_lag_)) {
      lagging_ = false;
      send_missed(outbox_->skip_gated(false));
    }
  }

  void start_lag() {
    lagging_ = true;
    std::set<std::string> names = outbox_->skip_gated(true);
    bool held = false;
    ledger_.for_each_oldest([&](const FramePtr& frame) {
      names.insert(frame->event->name);
      held = true;
    });
    // A client holding nothing of ours has nothing to acknowledge: taking what is queued is catching up.
    acked_since_lag_ = !held;
    ledger_.clear();
    forget_unacked();
    spdlog::info("serve: a client has not taken terminal output for {} s; skipping it until it catches up",
                 std::chrono::duration_cast<std::chrono::seconds>(kLagGrace).count());
    send_missed(names);
  }

  void send_missed(const std::set<std::string>& names) {
    if (names.empty()) return;
    json payload = {{"names", json::array()}};
    for (const auto& name : names) payload["names"].push_back(name);
    outbox_->push(text_frame(wire::event_frame_head(kMissedOutputEvent) + wire::dump(payload) +
                             std::string(wire::kEventFrameTail)));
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
      for (auto prefix : kReservedEventPrefixes)
        if (emit->name.starts_with(prefix))
          return outbox_->push(text_frame(wire::error_frame("event name is reserved for Korvel: " + emit->name)));
      shared_->core.events().emit(emit->name, emit->payload);
    } else if (auto* flow = std::get_if<wire::Flow>(&message)) {
      ledger_.enable(flow->ack);
      if (!flow->ack) forget_unacked();
    } else if (auto* ack = std::get_if<wire::Ack>(&message)) {
      acked_since_lag_ = true;
      last_progress_ = Clock::now();
      ledger_.ack(ack->name, ack->count);
      release_unacked(ack->name, ack->count);
    } else if (auto* refusal = std::get_if<wire::Refusal>(&message)) {
      outbox_->push(text_frame(wire::refusal_frame(*refusal)));
    }
  }

  // A client that acknowledges output keeps each gated frame, and with it the frame's delivery ticket, until
  // it says the page has handled it: a page that parses slower than the terminal writes then pauses the
  // terminal, rather than piling up output in the browser.
  static bool held_for_ack(const FramePtr& frame) { return frame->event && frame->event->gated(); }

  // A page that acknowledges has a window of terminal output written to it and not yet handled; the rest waits
  // in the outbox, where the terminals take turns. What is already in the socket cannot be reordered, so
  // keeping that short is what lets a quiet terminal's echo through while others flood.
  bool has_room(const Event& event) const {
    if (!ledger_.enabled()) return true;
    const std::size_t busy = std::max<std::size_t>(unacked_.size(), 1);
    if (unacked_bytes_ < std::max(kPageWindow / busy, kPageWindowFloor)) return true;
    return event.payload.size() <= kQuietFrame && !unacked_.contains(event.name);
  }

  void count_unacked(const FramePtr& frame) {
    const std::size_t bytes = frame->event->payload.size();
    auto& unacked = unacked_[frame->event->name];
    unacked.sizes.push_back(bytes);
    unacked.bytes += bytes;
    unacked_bytes_ += bytes;
  }

  void release_unacked(const std::string& name, std::uint64_t count) {
    auto it = unacked_.find(name);
    if (it == unacked_.end()) return;
    for (; count > 0 && !it->second.sizes.empty(); --count) {
      unacked_bytes_ -= it->second.sizes.front();
      it->second.bytes -= it->second.sizes.front();
      it->second.sizes.pop_front();
    }
    if (it->second.sizes.empty()) unacked_.erase(it);
    outbox_->room_made();
  }

  void forget_unacked() {
    unacked_.clear();
    unacked_bytes_ = 0;
    outbox_->room_made();
  }

  void write(FramePtr frame) {
    if (!frame || closed_) return;
    if (held_for_ack(frame)) {
      ledger_.sent(frame->event->name);
      if (ledger_.enabled()) count_unacked(frame);
    }
    // The handler keeps the frame: close() may empty the queue while this write is still in flight.
    ws_.async_write(frame->buffers(), [self = shared_from_this(), frame](beast::error_code ec, std::size_t) {
      if (ec) {
        self->close();
        return;
      }
      if (held_for_ack(frame)) self->ledger_.delivered(frame->event->name, frame);
      // Written frames count as progress only for a client that does not acknowledge: one that does has not
      // handled a frame until it says so.
      if (!self->ledger_.enabled()) self->last_progress_ = Clock::now();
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
  asio::steady_timer lag_timer_;
  bool lagging_ = false;  // I/O thread only, as the three below
  bool acked_since_lag_ = false;
  Clock::time_point last_progress_ = Clock::now();
  struct Unacked {
    std::deque<std::size_t> sizes;  // of each frame written, oldest first
    std::size_t bytes = 0;
  };
  std::unordered_map<std::string, Unacked> unacked_;  // per event; I/O thread only
  std::size_t unacked_bytes_ = 0;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, std::shared_ptr<Shared> shared)
      : stream_(std::move(socket)), shared_(std::move(shared)) {
    ++shared_->http_sessions;
  }
  ~HttpSession() { --shared_->http_sessions; }
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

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
    // A page of another site whose name was made to point at 127.0.0.1 (DNS rebinding) is same-origin to
    // itself; the Host header it sends still names that site.
    const auto host = request.find(http::field::host);
    if (host == request.end() || !host_allowed(sv(host->value()), shared_->host, shared_->port))
      return send_text(request, http::status::forbidden, kForbiddenHostText, false);
    if (websocket::is_upgrade(request)) {
      upgrade(std::move(request));
      return;
    }
    respond(request);
  }

  bool has_token(std::string_view query) const {
    auto token = query_param(query, "token");
    return token && secure_equals(*token, shared_->token);
  }

  void upgrade(Request request) {
    const auto target = split_target(sv(request.target()));
    if (target.path != "/bridge") return send_text(request, http::status::not_found, kNotFoundText, false);
    // The token is the only credential: no cookie, which browsers would send to every port of this host.
    if (!has_token(target.query)) return send_text(request, http::status::unauthorized, kUnauthorizedText, false);
    // A page of any other site can open a WebSocket to 127.0.0.1; the Origin header tells it apart from ours.
    const auto origin = request.find(http::field::origin);
    if (origin != request.end() && !same_origin(sv(origin->value()), shared_->origin))
      return send_text(request, http::status::forbidden, kForbiddenOriginText, false);
    std::make_shared<WsSession>(std::move(stream_), shared_)->accept(std::move(request));
  }

  void respond(const Request& request) {
    // The page and its assets are the same for everyone and hold no secret: the page takes the token from
    // its own address and presents it on the WebSocket.
    const bool head = request.method() == http::verb::head;
    const auto target = split_target(sv(request.target()));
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
    // No other site may frame the page (and click through it).
    res.set("X-Frame-Options", "DENY");
    res.set("Content-Security-Policy", "frame-ancestors 'none'; object-src 'none'; base-uri 'self'");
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
      // Programs the core starts must not inherit the listening socket (and keep the port after we go).
      set_close_on_exec(acceptor.native_handle());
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

    shared = std::make_shared<Shared>(Shared{
        .core = core,
        .hub = hub,
        .token = options.token,
        .origin = format_origin(options.host, port),
        .host = options.host,
        .port = port,
        .sessions = {},
        .http_sessions = 0,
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
      if (shared->http_sessions >= kMaxHttpSessions) {
        socket.close(ec);
        accept_next();
        return;
      }
      set_close_on_exec(socket.native_handle());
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
