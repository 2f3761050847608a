// Serve mode over real sockets: HTTP authorisation, the WebSocket handshake rules, the bridge's messages and
// events, and the program itself (its printed line, its exit statuses, and the sessions it ends on SIGTERM).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/version.hpp"
#include "core/core.hpp"
#include "assets/assets.hpp"
#include "base/base64.hpp"
#include "serve/auth.hpp"
#include "serve/cli.hpp"
#include "serve/server.hpp"
#include "test_support.hpp"

extern char** environ;

namespace korvel::serve {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;
using Headers = std::vector<std::pair<std::string, std::string>>;
using testing::TempHome;
using namespace std::chrono_literals;

const std::string kToken = "test-token-0123456789abcdef";

std::string b64(std::string_view text) {
  return base64::encode({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// Runs `ioc` until `done` or the deadline. Handlers only set flags, so a step left pending at the deadline
// is harmless until the caller closes its socket.
bool run_until(asio::io_context& ioc, const bool& done, Clock::time_point deadline) {
  ioc.restart();
  while (!done && Clock::now() < deadline) {
    if (ioc.run_one_until(deadline) == 0 && ioc.stopped()) ioc.restart();
  }
  return done;
}

// ---------------------------------------------------------------------------------------------------------
// HTTP client: one request per connection, every step under one deadline.

struct HttpReply {
  unsigned status = 0;  // 0: no answer before the deadline
  std::map<std::string, std::string> headers;
  std::string body;
};

HttpReply http_request(std::uint16_t port, http::verb method, const std::string& target, const Headers& headers = {},
                       std::chrono::milliseconds timeout = 10s) {
  const auto deadline = Clock::now() + timeout;
  asio::io_context ioc;
  tcp::socket socket(ioc);
  beast::flat_buffer buffer;
  http::request<http::empty_body> req{method, target, 11};
  req.set(http::field::host, fmt::format("127.0.0.1:{}", port));
  for (const auto& [k, v] : headers) req.set(k, v);
  http::response_parser<http::string_body> parser;
  parser.skip(method == http::verb::head);

  bool done = false;
  beast::error_code error;
  auto finish = [&](beast::error_code ec) {
    error = ec;
    done = true;
  };
  socket.async_connect({asio::ip::make_address("127.0.0.1"), port}, [&](beast::error_code ec) {
    if (ec) return finish(ec);
    http::async_write(socket, req, [&](beast::error_code ec, std::size_t) {
      if (ec) return finish(ec);
      http::async_read(socket, buffer, parser, [&](beast::error_code ec, std::size_t) { finish(ec); });
    });
  });
  HttpReply reply;
  if (!run_until(ioc, done, deadline)) {
    ADD_FAILURE() << "no answer to " << target << " before the deadline";
    return reply;
  }
  if (error) {
    ADD_FAILURE() << "request " << target << " failed: " << error.message();
    return reply;
  }
  const auto& res = parser.get();
  reply.status = res.result_int();
  for (const auto& field : res) reply.headers[std::string(field.name_string())] = std::string(field.value());
  reply.body = res.body();
  return reply;
}

HttpReply http_get(std::uint16_t port, const std::string& target, const Headers& headers = {}) {
  return http_request(port, http::verb::get, target, headers);
}

// ---------------------------------------------------------------------------------------------------------
// WebSocket client keeping every message it has received.

class WsClient {
 public:
  // A non-zero `receive_buffer` fixes the socket's receive buffer (no autotuning), so that a client that does
  // not read holds back the server after a known amount.
  explicit WsClient(std::uint16_t port, int receive_buffer = 0) : port_(port) {
    if (receive_buffer == 0) return;
    auto& socket = beast::get_lowest_layer(ws_).socket();
    socket.open(tcp::v4());
    socket.set_option(asio::socket_base::receive_buffer_size(receive_buffer));
  }
  ~WsClient() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  // The handshake's error; on a refusal `refused_status` gets the HTTP status the server answered.
  beast::error_code connect(const std::string& target, const Headers& headers = {},
                            unsigned* refused_status = nullptr) {
    const auto deadline = Clock::now() + 10s;
    ws_.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
      for (const auto& [k, v] : headers) req.set(k, v);
    }));
    bool done = false;
    beast::error_code error;
    websocket::response_type response;
    beast::get_lowest_layer(ws_).async_connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), [&](beast::error_code ec) {
          if (ec) {
            error = ec;
            done = true;
            return;
          }
          ws_.async_handshake(response, fmt::format("127.0.0.1:{}", port_), target, [&](beast::error_code ec) {
            error = ec;
            done = true;
          });
        });
    if (!run_until(ioc_, done, deadline)) {
      beast::get_lowest_layer(ws_).close();
      run_until(ioc_, done, Clock::now() + 10s);
      return asio::error::timed_out;
    }
    if (refused_status) *refused_status = response.result_int();
    if (!error) open_ = true;
    return error;
  }

  void send_text(const std::string& text, std::chrono::milliseconds timeout = 10s) {
    bool done = false;
    beast::error_code error;
    ws_.async_write(asio::buffer(text), [&](beast::error_code ec, std::size_t) {
      error = ec;
      done = true;
    });
    if (!run_until(ioc_, done, Clock::now() + timeout)) {
      beast::get_lowest_layer(ws_).close();
      run_until(ioc_, done, Clock::now() + 10s);
    }
    ASSERT_FALSE(error) << error.message();
  }
  void send(const json& message) { send_text(message.dump()); }

  // Receives until `done()` holds, the connection ends or the timeout passes.
  bool receive_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
      if (!open_) return false;
      if (!reading_) {
        reading_ = true;
        read_done_ = false;
        ws_.async_read(buffer_, [this](beast::error_code ec, std::size_t) {
          read_error_ = ec;
          read_done_ = true;
        });
      }
      if (!run_until(ioc_, read_done_, deadline)) return done();
      reading_ = false;
      if (read_error_) {
        open_ = false;
        return done();
      }
      keep(beast::buffers_to_string(buffer_.data()));
      buffer_.consume(buffer_.size());
    }
    return true;
  }

  // The next message after those already received.
  std::optional<json> next(std::chrono::milliseconds timeout = 10s) {
    const auto before = messages_.size();
    if (!receive_until([&] { return messages_.size() > before; }, timeout)) return std::nullopt;
    return messages_[before];
  }

  // Sends an invoke and waits for its result, keeping whatever else arrives meanwhile.
  json invoke(const std::string& cmd, const json& args = json::object()) {
    const int id = ++last_id_;
    send({{"type", "invoke"}, {"id", id}, {"cmd", cmd}, {"args", args}});
    std::optional<json> result;
    receive_until([&] {
      for (const auto& m : messages_)
        if (m.value("type", "") == "result" && m.value("id", json()) == json(id)) result = m;
      return result.has_value();
    });
    if (!result) {
      ADD_FAILURE() << "no result for " << cmd;
      return json();
    }
    return *result;
  }

  std::optional<json> event(const std::string& name) const {
    for (const auto& m : messages_)
      if (m.value("type", "") == "event" && m.value("name", "") == name) return m["payload"];
    return std::nullopt;
  }

  // Every byte of a session's data events, decoded, in order.
  const std::string& output(const std::string& id) { return outputs_[id]; }

  bool wait_event(const std::string& name, std::chrono::milliseconds timeout = 10s) {
    return receive_until([&] { return event(name).has_value(); }, timeout);
  }
  // Waits for a line `text` printed by a command run with "echo TEXT": the terminal's echo of the typed
  // command line holds "echo TEXT\r\n", and the prompt may come before or after it.
  bool wait_printed(const std::string& id, const std::string& text, std::chrono::milliseconds timeout = 10s) {
    return receive_until(
        [&] {
          const auto& out = output(id);
          for (auto at = out.find(text + "\r\n"); at != std::string::npos; at = out.find(text + "\r\n", at + 1))
            if (at < 5 || out.compare(at - 5, 5, "echo ") != 0) return true;
          return false;
        },
        timeout);
  }

  const std::vector<json>& messages() const { return messages_; }
  const std::vector<std::string>& raw() const { return raw_; }
  std::size_t data_events() const { return data_events_; }
  const std::map<std::string, std::size_t>& data_events_of() const { return data_events_of_; }
  bool open() const { return open_; }

 private:
  // Terminal data goes to the session's output instead of the message list: a flood is tens of thousands
  // of events.
  void keep(std::string raw) {
    auto message = json::parse(raw);
    const auto& name = message.value("name", "");
    if (message.value("type", "") == "event" && name.starts_with("pty://data/")) {
      auto bytes = base64::decode(message["payload"].get<std::string>());
      ASSERT_TRUE(bytes) << bytes.error();
      outputs_[name.substr(11)].append(bytes->begin(), bytes->end());
      ++data_events_;
      ++data_events_of_[name.substr(11)];
      return;
    }
    raw_.push_back(std::move(raw));
    messages_.push_back(std::move(message));
  }

  std::uint16_t port_;
  asio::io_context ioc_;
  websocket::stream<beast::tcp_stream> ws_{ioc_};
  beast::flat_buffer buffer_;
  bool open_ = false;
  bool reading_ = false;
  bool read_done_ = false;
  beast::error_code read_error_;
  int last_id_ = 0;
  std::vector<json> messages_;
  std::vector<std::string> raw_;
  std::map<std::string, std::string> outputs_;
  std::map<std::string, std::size_t> data_events_of_;
  std::size_t data_events_ = 0;
};

// ---------------------------------------------------------------------------------------------------------

class ServeTest : public ::testing::Test {
 protected:
  void SetUp() override { start({}); }

  void start(CoreOptions options) {
    core_ = std::make_unique<Core>(options);
    server_ = std::make_unique<ServeServer>(*core_, ServeOptions{.host = "127.0.0.1", .port = 0, .token = kToken});
    auto listening = server_->listen();
    ASSERT_TRUE(listening) << listening.error();
    thread_ = std::thread([this] { server_->run(); });
  }

  void restart(CoreOptions options) {
    TearDown();
    start(options);
  }

  void TearDown() override {
    if (!server_) return;
    server_->stop();
    thread_.join();
    core_->shutdown();
    server_.reset();
    core_.reset();
  }

  std::uint16_t port() const { return server_->port(); }
  std::string own_origin() const { return fmt::format("http://127.0.0.1:{}", port()); }
  std::string bridge() const { return "/bridge?token=" + kToken; }

  std::unique_ptr<WsClient> client() {
    auto c = std::make_unique<WsClient>(port());
    auto ec = c->connect(bridge());
    EXPECT_FALSE(ec) << ec.message();
    return c;
  }

  TempHome home_;
  std::unique_ptr<Core> core_;
  std::unique_ptr<ServeServer> server_;
  std::thread thread_;
};

// ---------------------------------------------------------------------------------------------------------
// HTTP

// The page holds no secret and sets no cookie (browsers send a cookie to every port of a host, so it would reach
// every other server on the machine); the token goes only to the WebSocket.
TEST_F(ServeTest, ThePageIsServedWithoutACookieAndNeverFramed) {
  const auto& index = assets::index_html();
  for (const std::string& path : std::vector<std::string>{"/", "/?token=" + kToken, "/index.html", "/no/such/page", "/bridge"}) {
    SCOPED_TRACE(path);
    auto reply = http_get(port(), path);
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, index.data);
    EXPECT_EQ(reply.headers["Content-Type"], index.content_type);
    EXPECT_EQ(reply.headers["Cache-Control"], "no-store");
    EXPECT_EQ(reply.headers.count("Set-Cookie"), 0u);
    EXPECT_EQ(reply.headers["X-Frame-Options"], "DENY");
    EXPECT_NE(reply.headers["Content-Security-Policy"].find("frame-ancestors 'none'"), std::string::npos);
    EXPECT_EQ(reply.headers["Referrer-Policy"], "no-referrer");
  }
  auto head = http_request(port(), http::verb::head, "/");
  EXPECT_EQ(head.status, 200u);
  EXPECT_EQ(head.headers["Content-Length"], std::to_string(index.data.size()));
  EXPECT_EQ(http_request(port(), http::verb::post, "/").status, 405u);
}

// A page of another site whose DNS name was pointed at 127.0.0.1 is same-origin with itself; its Host header
// still names that site.
TEST_F(ServeTest, RequestsMustNameThisServer) {
  struct Case {
    std::string host;
    unsigned status;
  };
  const std::vector<Case> cases{
      {fmt::format("127.0.0.1:{}", port()), 200},  {fmt::format("localhost:{}", port()), 200},
      {fmt::format("LocalHost:{}", port()), 200},  {fmt::format("127.5.6.7:{}", port()), 200},
      {fmt::format("[::1]:{}", port()), 200},      {fmt::format("evil.example:{}", port()), 403},
      {fmt::format("127.0.0.1.nip.io:{}", port()), 403}, {fmt::format("127.0.0.1:{}", port() + 1), 403},
      {"127.0.0.1", 403},                           {fmt::format("10.1.2.3:{}", port()), 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(http_get(port(), "/", {{"Host", c.host}}).status, c.status);
    WsClient ws(port());
    unsigned status = 0;
    auto ec = ws.connect(bridge(), {{"Host", c.host}}, &status);
    if (c.status == 200) {
      EXPECT_FALSE(ec) << ec.message();
    } else {
      EXPECT_EQ(status, c.status);
    }
  }
  EXPECT_TRUE(host_allowed("mybox.lan:8080", "mybox.lan", 8080));
  EXPECT_TRUE(host_allowed("192.168.1.5:8080", "0.0.0.0", 8080));
  EXPECT_FALSE(host_allowed("mybox.lan:8080", "0.0.0.0", 8080));
  EXPECT_TRUE(host_allowed("example.org", "127.0.0.1", 80) == false);
  EXPECT_TRUE(host_allowed("localhost", "127.0.0.1", 80));
}

// Connections that send nothing cannot pile up: past the cap a new one is closed at once, and an idle one
// is cut after a few seconds.
TEST_F(ServeTest, IdleConnectionsAreCappedAndCutOff) {
  asio::io_context ioc;
  std::vector<std::unique_ptr<tcp::socket>> idle;
  for (int i = 0; i < 70; ++i) {
    idle.push_back(std::make_unique<tcp::socket>(ioc));
    idle.back()->connect({asio::ip::make_address("127.0.0.1"), port()});
    idle.back()->non_blocking(true);
  }
  std::vector<bool> closed(idle.size(), false);
  auto count_closed = [&] {
    for (std::size_t i = 0; i < idle.size(); ++i) {
      if (closed[i]) continue;
      char c;
      beast::error_code ec;
      idle[i]->read_some(asio::buffer(&c, 1), ec);
      closed[i] = ec == asio::error::eof || ec == asio::error::connection_reset;
    }
    return std::count(closed.begin(), closed.end(), true);
  };
  // Past the cap, at once.
  const auto soon = Clock::now() + 2s;
  while (Clock::now() < soon && count_closed() < 6) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(count_closed(), 6);
  // The rest after the request timeout.
  EXPECT_TRUE(testing::eventually([&] { return count_closed() == 70; }, 10s)) << count_closed() << " closed";
  EXPECT_EQ(http_get(port(), "/").status, 200u);
}

// ---------------------------------------------------------------------------------------------------------
// WebSocket handshake

TEST_F(ServeTest, BridgeHandshakeNeedsTheTokenAndOurOwnOrigin) {
  struct Case {
    std::string name;
    std::string target;
    Headers headers;
    unsigned refused;  // 0: accepted
  };
  const std::vector<Case> cases{
      {"no token", "/bridge", {}, 401},
      {"wrong token", "/bridge?token=wrong-token-0123456789", {}, 401},
      {"a cookie is no credential", "/bridge", {{"Cookie", fmt::format("korvel_session_{}=x", port())}}, 401},
      {"foreign origin", bridge(), {{"Origin", "http://evil.example"}}, 403},
      {"other port", bridge(), {{"Origin", fmt::format("http://127.0.0.1:{}", port() + 1)}}, 403},
      {"opaque origin", bridge(), {{"Origin", "null"}}, 403},
      {"not the bridge", "/elsewhere?token=" + kToken, {}, 404},
      {"token, no origin (a script)", bridge(), {}, 0},
      {"token, own origin (the page)", bridge(), {{"Origin", own_origin()}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WsClient ws(port());
    unsigned status = 0;
    auto ec = ws.connect(c.target, c.headers, &status);
    if (c.refused == 0) {
      EXPECT_FALSE(ec) << ec.message();
      EXPECT_EQ(ws.invoke("pty_list")["ok"], true);
    } else {
      EXPECT_EQ(ec, websocket::error::upgrade_declined) << ec.message();
      EXPECT_EQ(status, c.refused);
    }
  }
}

// ---------------------------------------------------------------------------------------------------------
// Messages

TEST_F(ServeTest, InvokeAnswersValuesAndTheCommandTablesExactErrors) {
  auto ws = client();
  ws->send_text(R"({"type":"invoke","id":1,"cmd":"pty_list"})");  // args omitted
  ASSERT_TRUE(ws->next());
  EXPECT_EQ(ws->raw().back(), R"({"type":"result","id":1,"ok":true,"value":[]})");

  struct Case {
    json id;
    std::string cmd;
    json args;
    json expected;  // the whole result message
  };
  const std::vector<Case> cases{
      {"a", "pty_list", json::object(), {{"type", "result"}, {"id", "a"}, {"ok", true}, {"value", json::array()}}},
      {2, "nope", json::object(), {{"type", "result"}, {"id", 2}, {"ok", false}, {"error", "Command nope not found"}}},
      {3, "pty_Spawn", json::object(),
       {{"type", "result"}, {"id", 3}, {"ok", false}, {"error", "Command pty_Spawn not found"}}},
      {4, "pty_resize", {{"id", "x"}, {"cols", 80}},
       {{"type", "result"},
        {"id", 4},
        {"ok", false},
        {"error", "invalid args `rows` for command `pty_resize`: command pty_resize missing required key rows"}}},
      {5.5, "pty_write", {{"id", nullptr}},
       {{"type", "result"},
        {"id", 5.5},
        {"ok", false},
        {"error", "invalid args `id` for command `pty_write`: invalid type: null, expected a string"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    ws->send({{"type", "invoke"}, {"id", c.id}, {"cmd", c.cmd}, {"args", c.args}});
    auto answer = ws->next();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, c.expected);
  }
}

TEST_F(ServeTest, MalformedMessagesAreAnsweredAndTheConnectionStaysOpen) {
  auto ws = client();
  struct Case {
    std::string sent;
    json expected;
  };
  auto error = [](std::string text) { return json{{"type", "error"}, {"error", std::move(text)}}; };
  auto failed = [](json id, std::string text) {
    return json{{"type", "result"}, {"id", std::move(id)}, {"ok", false}, {"error", std::move(text)}};
  };
  const std::vector<Case> cases{
      {"not json", error("message is not valid JSON")},
      {R"({"type":"invoke",)", error("message is not valid JSON")},
      {"[1,2]", error("message is not a JSON object")},
      {"{}", error("message has no type")},
      {R"({"type":5})", error("message has no type")},
      {R"({"type":"call","id":1})", error("unknown message type \"call\"")},
      {R"({"type":"invoke","cmd":"pty_list"})", error("invoke has no id (a number or a string)")},
      {R"({"type":"invoke","id":null,"cmd":"pty_list"})", error("invoke has no id (a number or a string)")},
      {R"({"type":"emit","payload":1})", error("emit has no name (a string)")},
      {R"({"type":"emit","name":"bad name!","payload":1})",
       error("only alphanumeric, '-', '/', ':', '_' permitted for event names")},
      {R"({"type":"invoke","id":7})", failed(7, "invoke has no cmd (a string)")},
      {R"({"type":"invoke","id":"x","cmd":5})", failed("x", "invoke has no cmd (a string)")},
      {R"({"type":"invoke","id":8,"cmd":"pty_list","args":[1]})", failed(8, "invoke args must be an object")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    ws->send_text(c.sent);
    auto answer = ws->next();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, c.expected);
  }
  EXPECT_EQ(ws->invoke("pty_list")["value"], json::array());
}

// The hostile page messages of tests/hostile_messages.json, which the desktop window's test sends too: each
// is answered with the table's text (by the call's id where it has one), the server lives on, and another
// client's terminal session does not notice.
std::string hostile_message(const json& message) {
  if (message.is_string()) return message.get<std::string>();
  std::string out;
  for (const auto& part : message) {
    if (part.is_string()) {
      out += part.get<std::string>();
      continue;
    }
    const auto times = part["times"].get<std::size_t>();
    const auto& unit = part["repeat"].get_ref<const std::string&>();
    out.reserve(out.size() + unit.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += unit;
  }
  return out;
}

TEST_F(ServeTest, HostileMessagesAreAnsweredAndHarmNoOtherSession) {
  const json table = json::parse(testing::read_file(fs::path(KORVEL_TESTS_DIR) / "hostile_messages.json"));
  auto bystander = client();
  ASSERT_EQ(bystander->invoke("pty_spawn", {{"options", {{"id", "bystander"}, {"shell", "/bin/sh"}}}})["ok"], true);
  EXPECT_EQ(bystander->invoke("pty_write", {{"id", "bystander"}, {"data", b64("echo before\n")}})["ok"], true);
  ASSERT_TRUE(bystander->wait_printed("bystander", "before"));

  auto ws = client();
  for (const auto& c : table["cases"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    const json& answer = c.contains("serve") ? c["serve"] : c;
    json expected{{"type", "error"}, {"error", answer["error"]}};
    if (answer.value("byId", false))
      expected = {{"type", "result"}, {"id", c["id"]}, {"ok", false}, {"error", answer["error"]}};
    ws->send_text(hostile_message(c["message"]), 60s);
    auto got = ws->next(60s);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, expected);
  }
  EXPECT_EQ(ws->invoke("pty_list")["value"], json::array({"bystander"}));
  EXPECT_EQ(bystander->invoke("pty_write", {{"id", "bystander"}, {"data", b64("echo after\n")}})["ok"], true);
  EXPECT_TRUE(bystander->wait_printed("bystander", "after")) << bystander->output("bystander");
}

TEST_F(ServeTest, TerminalEventsReachEveryClient) {
  auto a = client();
  auto b = client();
  auto spawned = a->invoke("pty_spawn", {{"options", {{"id", "t1"}, {"shell", "/bin/sh"}}}});
  ASSERT_EQ(spawned["value"], "t1") << spawned;
  EXPECT_EQ(a->invoke("pty_write", {{"id", "t1"}, {"data", b64("echo hi\n")}})["ok"], true);
  EXPECT_EQ(a->invoke("pty_write", {{"id", "t1"}, {"data", b64("exit 3\n")}})["ok"], true);

  const json exit{{"id", "t1"}, {"code", 3}, {"success", false}};
  for (auto* ws : {a.get(), b.get()}) {
    SCOPED_TRACE(ws == a.get() ? "caller" : "other client");
    EXPECT_TRUE(ws->wait_printed("t1", "hi")) << ws->output("t1");
    ASSERT_TRUE(ws->wait_event("pty://exit/t1"));
    EXPECT_EQ(*ws->event("pty://exit/t1"), exit);
  }
  // The session is removed just after its exit event.
  EXPECT_TRUE(testing::eventually([&] { return a->invoke("pty_list")["value"] == json::array(); }));
}

TEST_F(ServeTest, ClientEmitReachesEveryClient) {
  auto a = client();
  auto b = client();
  a->send_text(R"({"type":"emit","name":"korvel:refused name","payload":1})");
  // Names of the core's own events: a page could forge terminal output, a link or a window event with them.
  for (const char* name : {"pty://data/t1", "pty://exit/t1", "deep-link://new-url", "korvel://drag-drop"})
    a->send_text(fmt::format(R"({{"type":"emit","name":"{}","payload":"eA=="}})", name));
  a->send_text(R"({"type":"emit","name":"korvel:active-context","payload":{"pane":"p1","n":[1,2]}})");
  // The page's payload passes through untouched, keys in the page's order.
  const std::string frame = R"({"type":"event","name":"korvel:active-context","payload":{"pane":"p1","n":[1,2]}})";
  for (auto* ws : {a.get(), b.get()}) {
    SCOPED_TRACE(ws == a.get() ? "emitter" : "other client");
    ASSERT_TRUE(ws->wait_event("korvel:active-context"));
    // Nothing of the refused emit reached anyone but an error to its sender, before the good event.
    std::vector<std::string> events;
    for (const auto& raw : ws->raw())
      if (raw.find(R"("type":"event")") != std::string::npos) events.push_back(raw);
    EXPECT_EQ(events, std::vector<std::string>{frame});
  }
  ASSERT_GE(a->messages().size(), 5u);
  EXPECT_EQ(a->messages()[0]["type"], "error");
  EXPECT_EQ(a->messages()[1], json({{"type", "error"}, {"error", "event name is reserved for Korvel: pty://data/t1"}}));
  EXPECT_EQ(a->messages()[4]["error"], "event name is reserved for Korvel: korvel://drag-drop");
}

TEST_F(ServeTest, SessionsOutliveTheClientThatStartedThem) {
  {
    auto a = client();
    ASSERT_EQ(a->invoke("pty_spawn", {{"options", {{"id", "keep"}, {"shell", "/bin/sh"}}}})["ok"], true);
  }
  auto b = client();
  EXPECT_EQ(b->invoke("pty_list")["value"], json::array({"keep"}));
  EXPECT_EQ(b->invoke("pty_write", {{"id", "keep"}, {"data", b64("echo still-here\n")}})["ok"], true);
  EXPECT_TRUE(b->wait_printed("keep", "still-here")) << b->output("keep");
}

// A client that stops reading holds the tickets of every frame queued to it, which pauses a flooding terminal;
// when it goes, its backlog must go with it, or the terminal stays paused for everyone.
TEST_F(ServeTest, AStalledClientsBacklogIsReleasedWhenItDisconnects) {
  restart({.pty = {.flow_high = 256 << 10, .flow_low = 64 << 10}});
  auto fast = client();
  // It can absorb the gate's high mark plus its socket buffers (the server's send side autotunes up to 4 MiB);
  // the flood is well beyond that, so it cannot finish while the stalled client's backlog is held.
  auto stalled = std::make_unique<WsClient>(port(), 64 << 10);
  ASSERT_FALSE(stalled->connect(bridge()));
  constexpr std::size_t kBytes = 16 << 20;
  ASSERT_EQ(fast->invoke("pty_spawn", {{"options",
                                        {{"id", "flood"},
                                         {"shell", "/bin/sh"},
                                         {"args", {"-c", fmt::format("head -c {} /dev/zero", kBytes)}}}}})["ok"],
            true);
  // Data is flowing before the stalled client is dropped.
  ASSERT_TRUE(fast->receive_until([&] { return fast->output("flood").size() > (1u << 20); }));
  stalled.reset();
  ASSERT_TRUE(fast->wait_event("pty://exit/flood", 60s)) << fast->output("flood").size() << " bytes arrived";
  EXPECT_EQ(fast->output("flood").size(), kBytes);
}

// A page that asked to acknowledge output holds the terminal back until it has handled what it got, and
// nothing is lost on the way.
TEST_F(ServeTest, AnAcknowledgingClientPausesAFloodUntilItAcknowledges) {
  restart({.pty = {.flow_high = 256 << 10, .flow_low = 64 << 10}});
  auto page = client();
  page->send_text(R"({"type":"flow","ack":true})");
  page->send_text(R"({"type":"ack","name":"pty://data/x","count":0})");
  ASSERT_TRUE(page->receive_until([&] { return !page->messages().empty(); }));
  EXPECT_EQ(page->messages().front()["error"], "ack needs name (a string) and count (a positive integer)");

  constexpr std::size_t kBytes = 8 << 20;
  ASSERT_EQ(page->invoke("pty_spawn", {{"options",
                                        {{"id", "flood"},
                                         {"shell", "/bin/sh"},
                                         {"args", {"-c", fmt::format("head -c {} /dev/zero", kBytes)}}}}})["ok"],
            true);
  // Without acknowledgements the output stops near the gate's high mark.
  std::size_t seen = 0;
  for (;;) {
    page->receive_until([] { return false; }, 500ms);
    if (page->output("flood").size() == seen) break;
    seen = page->output("flood").size();
  }
  EXPECT_GT(seen, 0u);
  EXPECT_LT(seen, std::size_t{1} << 20);
  EXPECT_FALSE(page->event("pty://exit/flood"));

  std::size_t acked = 0;
  ASSERT_TRUE(page->receive_until(
      [&] {
        if (page->data_events() > acked) {
          page->send_text(fmt::format(R"({{"type":"ack","name":"pty://data/flood","count":{}}})",
                                      page->data_events() - acked));
          acked = page->data_events();
        }
        return page->event("pty://exit/flood").has_value();
      },
      60s))
      << page->output("flood").size() << " bytes arrived";
  EXPECT_EQ(page->output("flood").size(), kBytes);
}

// One client that stops taking output, whether its socket stalls or it asked to acknowledge and never does,
// holds a flooding terminal only for a few seconds: then every other client gets the whole output, and the
// stalled one is told which terminal's output it missed.
TEST_F(ServeTest, AStalledClientNoLongerHoldsTheOthersAndLearnsWhatItMissed) {
  for (const bool acknowledging : {true, false}) {
    SCOPED_TRACE(acknowledging ? "never acknowledges" : "never reads");
    restart({.pty = {.flow_high = 256 << 10, .flow_low = 64 << 10}});
    auto watcher = client();
    auto stalled = std::make_unique<WsClient>(port(), acknowledging ? 0 : 64 << 10);
    ASSERT_FALSE(stalled->connect(bridge()));
    if (acknowledging) stalled->send_text(R"({"type":"flow","ack":true})");
    constexpr std::size_t kBytes = 16 << 20;
    ASSERT_EQ(watcher->invoke("pty_spawn", {{"options",
                                             {{"id", "flood"},
                                              {"shell", "/bin/sh"},
                                              {"args", {"-c", fmt::format("head -c {} /dev/zero", kBytes)}}}}})["ok"],
              true);
    // When acknowledging, the stalled client reads everything it is sent, and acknowledges nothing.
    auto drain = [&] {
      if (acknowledging) stalled->receive_until([] { return false; }, 10ms);
    };
    ASSERT_TRUE(watcher->receive_until(
        [&] {
          drain();
          return watcher->event("pty://exit/flood").has_value();
        },
        60s))
        << watcher->output("flood").size() << " bytes arrived";
    EXPECT_EQ(watcher->output("flood").size(), kBytes);
    EXPECT_FALSE(watcher->event("korvel://output-missed"));
    ASSERT_TRUE(stalled->wait_event("korvel://output-missed", 30s));
    EXPECT_EQ(*stalled->event("korvel://output-missed"), json({{"names", {"pty://data/flood"}}}));
    EXPECT_LT(stalled->output("flood").size(), kBytes);
  }
}

// Terminals take turns on the way to a page: a quiet terminal's echo comes after about one window of the
// other terminals' output, not after everything their floods have queued for a page that reads slowly.
TEST_F(ServeTest, AQuietTerminalsEchoIsNotQueuedBehindOtherFloods) {
  WsClient page(port(), 64 << 10);
  ASSERT_FALSE(page.connect(bridge()));
  page.send_text(R"({"type":"flow","ack":true})");
  auto spawn = [&](const std::string& id, const std::string& script) {
    ASSERT_EQ(page.invoke("pty_spawn", {{"options", {{"id", id}, {"shell", "/bin/sh"}, {"args", {"-c", script}}}}})["ok"],
              true);
  };
  const std::vector<std::string> floods = {"f1", "f2", "f3"};
  for (const auto& id : floods) spawn(id, "while :; do cat /etc/services; done");
  // The echo is queued after a second, behind the floods' output, while the page is busy and reads nothing:
  // what comes before it is then what was queued, not what the page took while the shell was answering.
  spawn("quiet", "sleep 1; echo GOT-hello; exec sleep 60");
  std::this_thread::sleep_for(2000ms);
  auto flood_bytes = [&] {
    std::size_t n = 0;
    for (const auto& id : floods) n += page.output(id).size();
    return n;
  };
  const std::size_t before = flood_bytes();
  std::map<std::string, std::size_t> acked;
  ASSERT_TRUE(page.receive_until(
      [&] {
        for (const auto& [id, n] : page.data_events_of())
          if (n > acked[id]) {
            page.send_text(fmt::format(R"({{"type":"ack","name":"pty://data/{}","count":{}}})", id, n - acked[id]));
            acked[id] = n;
          }
        return page.output("quiet").find("GOT-hello") != std::string::npos;
      },
      30s)) << "quiet: " << page.output("quiet") << " floods: " << flood_bytes() << " before " << before
            << " messages " << page.messages().size() << " last " << (page.raw().empty() ? "" : page.raw().back().substr(0, 200));
  // At most the window already written (1 MiB of base64, about 768 KiB) and a frame of each flood.
  EXPECT_LT(flood_bytes() - before, std::size_t{1200} << 10) << before << " bytes of the floods came before";
}

// A page that parses slowly but keeps acknowledging (twelve panes flooding at once) holds each frame longer
// than a stalled client may, yet it is making progress: it gets the whole output, paced by the flow gate, and
// is never told it missed any.
TEST_F(ServeTest, ASlowClientThatKeepsAcknowledgingMissesNothing) {
  auto page = client();
  page->send_text(R"({"type":"flow","ack":true})");
  constexpr std::size_t kBytes = 2 << 20;
  ASSERT_EQ(page->invoke("pty_spawn", {{"options",
                                        {{"id", "flood"},
                                         {"shell", "/bin/sh"},
                                         {"args", {"-c", fmt::format("head -c {} /dev/zero", kBytes)}}}}})["ok"],
            true);
  // The page acknowledges in arrival order at 256 KiB/s: with the gate's 1 MiB out, its oldest frame waits
  // about 4 s, longer than the grace a stalled client gets, while an acknowledgement goes every few frames.
  std::deque<std::size_t> sizes;
  std::size_t seen = 0;
  std::size_t bytes_seen = 0;
  std::size_t acked_bytes = 0;
  const auto start = Clock::now();
  const auto deadline = start + 90s;
  while (!page->event("pty://exit/flood") && page->open() && Clock::now() < deadline) {
    page->receive_until([&] { return page->data_events() > seen; }, 20ms);
    if (page->data_events() > seen) {
      const std::size_t count = page->data_events() - seen;
      const std::size_t bytes = page->output("flood").size() - bytes_seen;
      for (std::size_t i = 0; i < count; ++i) sizes.push_back(bytes / count);
      seen = page->data_events();
      bytes_seen = page->output("flood").size();
    }
    const double allowed = std::chrono::duration<double>(Clock::now() - start).count() * (256 << 10);
    std::size_t due = 0;
    while (!sizes.empty() && static_cast<double>(acked_bytes + sizes.front()) <= allowed) {
      acked_bytes += sizes.front();
      sizes.pop_front();
      ++due;
    }
    if (due) page->send_text(fmt::format(R"({{"type":"ack","name":"pty://data/flood","count":{}}})", due));
  }
  EXPECT_EQ(page->output("flood").size(), kBytes);
  EXPECT_FALSE(page->event("korvel://output-missed"));
}

// ---------------------------------------------------------------------------------------------------------
// Pure rules

TEST(ServeRules, QueryAndCookieParsing) {
  EXPECT_EQ(query_param("a=1&token=abc%2Bd+e&token=2", "token"), "abc+d+e");
  EXPECT_EQ(query_param("tokens=1&xtoken=2", "token"), std::nullopt);
  EXPECT_EQ(query_param("token", "token"), "");
  EXPECT_EQ(target_without_param("/p?token=1", "token"), "/p");
  EXPECT_EQ(target_without_param("/p?a=1&token=1&b&&c=%41", "token"), "/p?a=1&b&c=%41");
  EXPECT_EQ(target_without_param("/?to%6Ben=1&x=2", "token"), "/?x=2");
  EXPECT_EQ(cookie_value("a=1; korvel_session_9=abc ;b=2", "korvel_session_9"), "abc");
  EXPECT_EQ(cookie_value("korvel_session_90=abc", "korvel_session_9"), std::nullopt);
  EXPECT_EQ(cookie_value("x=\"q\"", "x"), "q");
  EXPECT_EQ(format_origin("127.0.0.1", 80), "http://127.0.0.1:80");
  EXPECT_EQ(format_origin("::1", 80), "http://[::1]:80");
  EXPECT_TRUE(same_origin("http://LocalHost:5", "http://localhost:5"));
  EXPECT_FALSE(same_origin("http://localhost:50", "http://localhost:5"));
  EXPECT_TRUE(secure_equals(kToken, std::string(kToken)));
  EXPECT_FALSE(secure_equals(kToken, kToken + "x"));
  EXPECT_FALSE(secure_equals("", "x"));
}

TEST(ServeRules, CommandLine) {
  using Action = CommandLine::Action;
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> error;
    CommandLine expected;
  };
  const std::vector<Case> cases{
      {{}, {}, {.no_arguments = true}},
      {{"--version"}, {}, {.action = Action::Version}},
      {{"serve"}, {}, {}},
      {{"serve", "--host", "0.0.0.0", "--port=8080", "--token", "t", "--no-open"},
       {},
       {.host = "0.0.0.0", .port = 8080, .token = "t", .open_browser = false}},
      {{"serve", "--bogus"}, "unknown option `--bogus`", {}},
      {{"serve", "--port"}, "option `--port` needs a value", {}},
      {{"serve", "--port", "70000"}, "invalid port `70000` (expected 0 to 65535)", {}},
      {{"serve", "--port", "-1"}, "invalid port `-1` (expected 0 to 65535)", {}},
      {{"window"}, "unknown command `window`", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
    auto line = parse_command_line(c.args);
    if (c.error) {
      ASSERT_FALSE(line);
      EXPECT_EQ(line.error(), *c.error);
      continue;
    }
    ASSERT_TRUE(line) << line.error();
    EXPECT_EQ(line->action, c.expected.action);
    EXPECT_EQ(line->no_arguments, c.expected.no_arguments);
    EXPECT_EQ(line->host, c.expected.host);
    EXPECT_EQ(line->port, c.expected.port);
    EXPECT_EQ(line->token, c.expected.token);
    EXPECT_EQ(line->open_browser, c.expected.open_browser);
  }

  EXPECT_EQ(choose_token("given-token-0123456", "env-token-0123456789"), "given-token-0123456");
  EXPECT_EQ(choose_token(std::nullopt, "env-token-0123456789"), "env-token-0123456789");
  EXPECT_EQ(choose_token(std::nullopt, nullptr)->size(), 64u);
  EXPECT_EQ(choose_token(std::nullopt, "")->size(), 64u);
  EXPECT_EQ(choose_token("short", nullptr).error(), "the token must be at least 16 characters long (it has 5)");
}

// ---------------------------------------------------------------------------------------------------------
// The program

// A started korvel process with its standard output on a pipe and its standard error in a file.
class Program {
 public:
  Program(const std::vector<std::string>& args, const std::map<std::string, std::string>& env_overrides,
          const fs::path& stderr_file) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    out_.reset(out[0]);
    korvel::UniqueFd write_end(out[1]);

    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string_view entry(*e);
      const auto eq = entry.find('=');
      if (eq != std::string_view::npos) env[std::string(entry.substr(0, eq))] = std::string(entry.substr(eq + 1));
    }
    env.erase("DISPLAY");
    env.erase("WAYLAND_DISPLAY");
    env.erase("KORVEL_TOKEN");
    for (const auto& [k, v] : env_overrides) env[k] = v;
    std::vector<std::string> env_strings;
    for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_strings{KORVEL_BINARY};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    const int err = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) throw std::runtime_error("posix_spawn failed");
    pidfd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
  }

  ~Program() {
    if (!reaped_) {
      ::kill(pid_, SIGKILL);
      wait_exit(10s);
    }
  }

  pid_t pid() const { return pid_; }

  // Standard output up to the first newline (included), or what came before the deadline or the end.
  std::string read_line(std::chrono::milliseconds timeout = 20s) {
    const auto deadline = Clock::now() + timeout;
    while (stdout_.find('\n') == std::string::npos) {
      if (!read_some(deadline)) break;
    }
    return stdout_.substr(0, stdout_.find('\n') == std::string::npos ? stdout_.size() : stdout_.find('\n') + 1);
  }

  // Everything the program wrote to standard output, once it has closed it.
  std::string all_output(std::chrono::milliseconds timeout = 20s) {
    const auto deadline = Clock::now() + timeout;
    while (read_some(deadline)) {
    }
    return stdout_;
  }

  // The raw wait status, or none if the program is still running at the deadline.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = 20s) {
    pollfd p{pidfd_.get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return std::nullopt;
    reaped_ = true;
    return status;
  }

 private:
  bool read_some(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{out_.get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buf[4096];
    const auto n = ::read(out_.get(), buf, sizeof buf);
    if (n <= 0) return false;
    stdout_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  korvel::UniqueFd pidfd_;
  korvel::UniqueFd out_;
  std::string stdout_;
  bool reaped_ = false;
};

struct ProcInfo {
  char state = 0;
  pid_t ppid = 0;
  pid_t sid = 0;
  std::string comm;
};

// None when the process is gone.
std::optional<ProcInfo> proc_info(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/stat", pid));
  std::string stat;
  if (!std::getline(in, stat)) return std::nullopt;
  const auto open = stat.find('(');
  const auto close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  ProcInfo info;
  info.comm = stat.substr(open + 1, close - open - 1);
  std::istringstream rest(stat.substr(close + 2));
  pid_t pgrp = 0;
  rest >> info.state >> info.ppid >> pgrp >> info.sid;
  return info;
}

// Gone, or a zombie waiting for a parent that is not ours to make reap it (PID 1 of a container may never).
bool dead(pid_t pid) {
  auto info = proc_info(pid);
  return !info || info->state == 'Z' || info->state == 'X';
}

std::vector<pid_t> live_processes_of_session(pid_t sid) {
  std::vector<pid_t> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    const pid_t pid = std::stoi(name);
    auto info = proc_info(pid);
    if (info && info->sid == sid && !dead(pid)) out.push_back(pid);
  }
  return out;
}

TEST(ServeProgram, PrintsItsAddressAndOnSigtermEndsEverySessionAndExitsZero) {
  TempHome home;
  Program program({"serve", "--no-open", "--token", kToken}, {{"HOME", home.path().string()}},
                  home.path() / "stderr.txt");
  const auto line = program.read_line();
  std::smatch match;
  ASSERT_TRUE(std::regex_match(line, match, std::regex(R"(Korvel serving at http://127\.0\.0\.1:(\d+)/\?token=(.+)\n)")))
      << line;
  EXPECT_EQ(match[2], kToken);
  const auto port = static_cast<std::uint16_t>(std::stoi(match[1]));

  WsClient ws(port);
  ASSERT_FALSE(ws.connect("/bridge?token=" + kToken));
  ASSERT_EQ(ws.invoke("pty_spawn", {{"options", {{"id", "s1"}, {"shell", "/bin/sh"}}}})["ok"], true);
  ws.invoke("pty_write", {{"id", "s1"}, {"data", b64("echo PID=$$; sleep 1000\n")}});
  std::smatch pid_match;
  std::string output;
  ASSERT_TRUE(ws.receive_until([&] {
    output = ws.output("s1");
    return std::regex_search(output, pid_match, std::regex(R"(PID=(\d+))"));
  })) << output;
  const pid_t shell = std::stoi(pid_match[1]);

  pid_t sleeper = 0;
  ASSERT_TRUE(testing::eventually([&] {
    for (pid_t pid : live_processes_of_session(shell)) {
      auto info = proc_info(pid);
      if (info && info->comm == "sleep" && info->ppid == shell) sleeper = pid;
    }
    return sleeper != 0;
  })) << "no sleep under the shell";

  ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
  auto status = program.wait_exit();
  ASSERT_TRUE(status) << "still running after SIGTERM";
  ASSERT_TRUE(WIFEXITED(*status)) << *status;
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(program.all_output(), line) << "standard output holds the one line only";

  EXPECT_TRUE(testing::eventually([&] { return dead(shell) && dead(sleeper); }))
      << "shell " << shell << " or sleep " << sleeper << " survived";
  EXPECT_EQ(live_processes_of_session(shell), std::vector<pid_t>{});
}

TEST(ServeProgram, ExitStatusesOfTheCommandLine) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int status;
    std::string out;  // exact standard output
  };
  const std::vector<Case> cases{
      {{"serve", "--no-open", "--token", "too-short"}, {}, 2, ""},
      {{"serve", "--no-open"}, {{"KORVEL_TOKEN", "short"}}, 2, ""},
      {{"serve", "--bogus"}, {}, 2, ""},
      {{"serve", "--port", "70000"}, {}, 2, ""},
      {{"--version"}, {}, 0, fmt::format("Korvel {}\n", korvel::version())},
      // Plain HTTP beyond this machine takes the user's explicit say-so.
      {{"serve", "--no-open", "--host", "0.0.0.0"}, {}, 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
    TempHome home;
    auto env = c.env;
    env["HOME"] = home.path().string();
    Program program(c.args, env, home.path() / "stderr.txt");
    auto status = program.wait_exit();
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), c.status);
    EXPECT_EQ(program.all_output(), c.out);
    if (c.status != 0) {
      EXPECT_FALSE(testing::read_file(home.path() / "stderr.txt").empty());
    }
  }
}

// The token drives every terminal: nothing started in one can read it, from the environment or from another
// program's command line, and no listening socket leaks into what the core starts.
TEST(ServeProgram, TheTokenReachesNoChildAndNoCommandLine) {
  TempHome home;
  const fs::path bin = home.path() / "bin";
  const fs::path runtime = home.path() / "run";
  fs::create_directories(bin);
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  const fs::path opened = home.path() / "opened";
  // Stands in for xdg-open: records its arguments and what the file it was given holds.
  testing::write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + opened.string() +
                                          ".args\ncat \"$1\" > " + opened.string() + ".page\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  Program program({"serve"},
                  {{"HOME", home.path().string()},
                   {"KORVEL_TOKEN", kToken},
                   {"KORVEL_WHISPER_BIN", "/nowhere/whisper-cli"},
                   {"KORVEL_E2E_RUN", "mark-1"},
                   {"DISPLAY", ":99"},
                   {"XDG_RUNTIME_DIR", runtime.string()},
                   {"PATH", bin.string() + ":/usr/bin:/bin"}},
                  home.path() / "stderr.txt");
  const auto line = program.read_line();
  std::smatch match;
  ASSERT_TRUE(std::regex_match(line, match, std::regex(R"(Korvel serving at http://127\.0\.0\.1:(\d+)/\?token=(.+)\n)")))
      << line;
  const auto port = static_cast<std::uint16_t>(std::stoi(match[1]));

  // Written by the stand-in after its arguments; it exists (empty) a moment before it is whole.
  ASSERT_TRUE(testing::eventually([&] {
    return fs::exists(opened.string() + ".page") &&
           testing::read_file(opened.string() + ".page").find("</a>") != std::string::npos;
  }));
  const std::string args = testing::read_file(opened.string() + ".args");
  EXPECT_EQ(args.find(kToken), std::string::npos) << args;
  EXPECT_TRUE(args.starts_with(runtime.string() + "/korvel-open-")) << args;
  EXPECT_NE(testing::read_file(opened.string() + ".page").find(fmt::format("http://127.0.0.1:{}/#token={}", port, kToken)),
            std::string::npos);

  WsClient ws(port);
  ASSERT_FALSE(ws.connect("/bridge?token=" + kToken));
  ASSERT_EQ(ws.invoke("pty_spawn", {{"options",
                                     {{"id", "s1"},
                                      {"shell", "/bin/sh"},
                                      {"args", {"-c", "echo \"[$KORVEL_TOKEN][$KORVEL_WHISPER_BIN][$KORVEL_E2E_RUN]\""}}}}})["ok"],
            true);
  ASSERT_TRUE(ws.wait_event("pty://exit/s1"));
  EXPECT_EQ(ws.output("s1"), "[][][mark-1]\r\n");

  // Every socket of the server closes on exec.
  int sockets = 0;
  for (const auto& entry : fs::directory_iterator(fmt::format("/proc/{}/fd", program.pid()))) {
    std::error_code ec;
    if (!fs::read_symlink(entry.path(), ec).string().starts_with("socket:")) continue;
    ++sockets;
    const std::string info = testing::read_file(fmt::format("/proc/{}/fdinfo/{}", program.pid(), entry.path().filename().string()));
    const auto flags = std::stoul(info.substr(info.find("flags:") + 6), nullptr, 8);
    EXPECT_TRUE(flags & O_CLOEXEC) << entry.path() << " " << info;
  }
  EXPECT_GE(sockets, 2);
  ::kill(program.pid(), SIGTERM);
  EXPECT_TRUE(program.wait_exit());
}

}  // namespace
}  // namespace korvel::serve
