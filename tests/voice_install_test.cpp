// Engine status, and the installer against an HTTP server of the test's own on 127.0.0.1.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <zip.h>

#include <atomic>
#include <thread>

#include <fmt/core.h>

#include "base/unique_fd.hpp"
#include "bridge/dispatcher.hpp"
#include "local_stt/commands.hpp"
#include "local_stt/installer.hpp"
#include "voice_support.hpp"

namespace korvel {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::VoiceHome;
using testing::write_file;

// Describes how the server answers one path: status line, body, an optional Location header, and
// whether Content-Length is sent.
struct Route {
  int status = 200;
  std::string reason = "OK";
  std::string body;
  std::string location;  // for a redirect
  // When false, no length is sent, so a client learns the size only by reading until the
  // connection closes.
  bool announce_length = true;
  int stall_ms = 0;  // after the first byte of the body
};

// One request per connection; records the paths and user agents it was asked for.
class HttpServer {
 public:
  // The socket binds to port 0 on loopback, so the kernel picks a free port, read back with
  // getsockname. Serving starts on its own thread inside the constructor.
  explicit HttpServer(std::map<std::string, Route> routes) : routes_(std::move(routes)) {
    listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_.get(), 16) != 0)
      throw std::runtime_error("listen failed");
    socklen_t len = sizeof addr;
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // serve checks stop_ after each poll of at most 20 ms, so join returns soon after the connection
  // in progress is done.
  ~HttpServer() {
    stop_ = true;
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::vector<std::string> hits() {
    std::lock_guard lock(mutex_);
    return hits_;
  }
  std::vector<std::string> agents() {
    std::lock_guard lock(mutex_);
    return agents_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{listener_.get(), POLLIN, 0};
      // The 20 ms poll timeout keeps the loop checking stop_ instead of blocking inside accept.
      if (::poll(&p, 1, 20) <= 0) continue;
      UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!client) continue;
      std::string request;
      char buf[4096];
      // Reads until the blank line that ends the headers. Any request body is never read.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(client.get(), buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      // The path is the text between the first and second spaces of the request line: "GET /e.zip
      // HTTP/1.1" gives /e.zip.
      const auto path_start = request.find(' ') + 1;
      const std::string path = request.substr(path_start, request.find(' ', path_start) - path_start);
      std::string agent;
      // 12 is the length of "User-Agent: ". The value runs to the end of its line, and a request
      // without the header records an empty agent.
      if (auto ua = request.find("User-Agent: "); ua != std::string::npos)
        agent = request.substr(ua + 12, request.find("\r\n", ua) - ua - 12);
      {
        // The hit is recorded before answering, so unknown paths that get a 404 also show up in
        // hits().
        std::lock_guard lock(mutex_);
        hits_.push_back(path);
        agents_.push_back(agent);
      }
      // Unknown paths get 404 Not Found with the body "missing".
      Route route{404, "Not Found", "missing", ""};
      if (auto it = routes_.find(path); it != routes_.end()) route = it->second;
      // Connection: close matches serving exactly one request per connection.
      std::string head = "HTTP/1.1 " + std::to_string(route.status) + " " + route.reason + "\r\nConnection: close\r\n";
      if (route.announce_length) head += "Content-Length: " + std::to_string(route.body.size()) + "\r\n";
      if (!route.location.empty()) head += "Location: " + route.location + "\r\n";
      const std::string response = head + "\r\n" + route.body;
      for (std::size_t done = 0; done < response.size();) {
        // With a stall, the first pass sends head.size()+3 bytes: the headers, the blank line and
        // one body byte. Once done passes head.size()+2, the loop sleeps once, clears stall_ms and
        // sends the rest.
        if (route.stall_ms > 0 && done > head.size() + 2) {
          std::this_thread::sleep_for(std::chrono::milliseconds(route.stall_ms));
          route.stall_ms = 0;
        }
        // If send writes less than asked, this recomputes the chunk from done, so a stalled route
        // still stops right after the first body byte.
        const std::size_t chunk = route.stall_ms > 0 ? head.size() + 3 - done : response.size() - done;
        // MSG_NOSIGNAL keeps a client that hung up from raising SIGPIPE. A failed send just ends
        // this response.
        const ssize_t n = ::send(client.get(), response.data() + done, chunk, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
    }
  }

  std::map<std::string, Route> routes_;
  UniqueFd listener_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;  // guards hits_, agents_
  std::vector<std::string> hits_, agents_;
  std::thread thread_;
};

// Returns the lower-case hex SHA-256 of the bytes, 64 characters long, in the form the installer's
// digest variables are given.
std::string sha256(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned i = 0; i < len; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

// A zip archive of the given entries, in order (a name ending in "/" is a folder); `store` leaves the data
// uncompressed, so that a test can damage it.
std::string make_zip(const fs::path& scratch, const std::vector<std::pair<std::string, std::string>>& entries,
                     bool store = false) {
  const fs::path file = scratch / "archive.zip";
  int error = 0;
  // ZIP_TRUNCATE lets repeated calls reuse the same scratch file name.
  zip_t* zip = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!zip) throw std::runtime_error("zip_open failed");
  for (const auto& [name, content] : entries) {
    if (name.ends_with('/')) {
      zip_dir_add(zip, name.c_str(), ZIP_FL_ENC_UTF_8);
      continue;
    }
    // With freep 0, libzip neither copies nor frees the buffer and reads it only at zip_close, so
    // each content string must stay alive until then; the caller's vector does.
    zip_source_t* source = zip_source_buffer(zip, content.data(), content.size(), 0);
    // ZIP_FL_OVERWRITE makes a repeated name replace the earlier entry instead of failing.
    const zip_int64_t index = zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) throw std::runtime_error(std::string("zip_file_add failed: ") + zip_strerror(zip));
    // Stored entries keep their bytes verbatim in the archive, so a test can find and change them.
    if (store) zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  if (zip_close(zip) != 0) throw std::runtime_error("zip_close failed");
  std::string bytes = read_file(file);
  // The scratch archive is deleted so it never shows up in later scans of the home folder.
  fs::remove(file);
  return bytes;
}

const std::string kEngineScript = "#!/bin/sh\necho engine\n";
const std::string kModel = "ggml model bytes";

// Each Installer has its own VoiceHome and a command table wired to a fake microphone, so install
// and status run against the isolated home.
struct Installer {
  VoiceHome h;
  std::shared_ptr<CommandTable> table = std::make_shared<CommandTable>();
  std::unique_ptr<Dispatcher> dispatcher;
  Installer() {
    add_voice_commands(*table, std::make_shared<stt::VoiceState>(std::make_shared<testing::FakeBackend>()));
    dispatcher = std::make_unique<Dispatcher>(table);
  }
  // Points both download URLs at the test server and sets each expected digest from the given
  // body. Passing a body that differs from what is served makes that digest check fail.
  void sources(const HttpServer& server, const std::string& engine_path, const std::string& engine_body,
               const std::string& model_path, const std::string& model_body) {
    h.env.set("KORVEL_STT_ENGINE_URL", server.url(engine_path));
    h.env.set("KORVEL_STT_ENGINE_SHA256", sha256(engine_body));
    h.env.set("KORVEL_STT_MODEL_URL", server.url(model_path));
    h.env.set("KORVEL_STT_MODEL_SHA256", sha256(model_body));
  }
  Answer install() { return dispatcher->call("voice_install_local_stt"); }
  Answer status() { return dispatcher->call("voice_status"); }
};

TEST(VoiceStatus, NamesWhatIsMissing) {
  VoiceHome h;
  // Both files exist in every case, so only the two variables decide which ones are found;
  // VoiceHome's PATH holds nothing.
  const fs::path engine = h.home.path() / "whisper-cli", model = h.home.path() / "ggml-tiny.bin";
  write_file(engine, "x");
  write_file(model, "x");
  struct Case {
    bool engine, model;
    const char* message;
  } cases[] = {
      {true, true, "Local STT ready"},
      {true, false,
       "Missing Whisper model. Set KORVEL_WHISPER_MODEL or put ggml-tiny.en.bin in resources/stt/models."},
      {false, true, "Missing whisper-cli.exe. Set KORVEL_WHISPER_BIN or put it in resources/stt."},
      {false, false, "Missing local Whisper engine and model. Set KORVEL_WHISPER_BIN and KORVEL_WHISPER_MODEL."},
  };
  auto table = std::make_shared<CommandTable>();
  add_voice_commands(*table, std::make_shared<stt::VoiceState>(std::make_shared<testing::FakeBackend>()));
  Dispatcher dispatcher(table);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // nullopt unsets the variable, so the missing cases rely on the isolated home offering no
    // other place where a file would be found.
    h.env.set("KORVEL_WHISPER_BIN", c.engine ? std::optional(engine.string()) : std::nullopt);
    h.env.set("KORVEL_WHISPER_MODEL", c.model ? std::optional(model.string()) : std::nullopt);
    auto answer = dispatcher.call("voice_status");
    ASSERT_TRUE(answer);
    json expected = json::object();
    expected["available"] = c.engine && c.model;
    // A missing path is expected as JSON null, not as an empty string.
    expected["enginePath"] = c.engine ? json(engine.string()) : json(nullptr);
    expected["modelPath"] = c.model ? json(model.string()) : json(nullptr);
    expected["message"] = c.message;
    EXPECT_EQ(answer->dump(), expected.dump());
  }
}

TEST(VoiceInstall, InstallsFlatThenReusesWhatIsThere) {
  Installer t;
  const std::string archive = make_zip(t.h.home.path(), {{"Release/", ""},
                                                         {"Release/whisper-cli", kEngineScript},
                                                         {"Release/libwhisper.so", "lib"},
                                                         {"README.md", "read me"}});
  // The engine URL redirects once. The expected hit list below shows the installer follows the
  // redirect to /files/engine.zip.
  HttpServer server({{"/engine.zip", {302, "Found", "", "/files/engine.zip"}},
                     {"/files/engine.zip", {200, "OK", archive, ""}},
                     {"/ggml-tiny.en-q5_1.bin", {200, "OK", kModel, ""}}});
  t.sources(server, "/engine.zip", archive, "/ggml-tiny.en-q5_1.bin", kModel);
  ::umask(022);

  auto answer = t.install();
  ASSERT_TRUE(answer) << answer.error();
  // Archive folders are flattened: Release/whisper-cli and the top-level README.md both end up
  // directly in bin, and no Release folder is created.
  const fs::path bin = t.h.stt_root() / "bin";
  const fs::path model = t.h.stt_root() / "models/ggml-tiny.en-q5_1.bin";
  EXPECT_EQ(answer->dump(), json::parse(fmt::format(R"({{"available":true,"enginePath":"{}","modelPath":"{}",)"
                                                    R"("message":"Local STT ready"}})",
                                                    (bin / "whisper-cli").string(), model.string()))
                                .dump());
  EXPECT_EQ(read_file(bin / "whisper-cli"), kEngineScript);
  // umask 022 is set above, so a missing owner-exec bit here comes from the mode the installer
  // writes, not from a restrictive umask.
  EXPECT_EQ(fs::status(bin / "whisper-cli").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_EQ(read_file(bin / "libwhisper.so"), "lib");
  EXPECT_EQ(read_file(bin / "README.md"), "read me");
  EXPECT_FALSE(fs::exists(bin / "Release"));
  EXPECT_EQ(read_file(model), kModel);
  EXPECT_EQ(server.hits(), (std::vector<std::string>{"/engine.zip", "/files/engine.zip", "/ggml-tiny.en-q5_1.bin"}));
  // Every request, including the one after the redirect, must carry this User-Agent.
  for (const auto& agent : server.agents()) EXPECT_EQ(agent, "Korvel local STT installer");
  // Once installed, voice_status reports exactly what the install answered.
  EXPECT_EQ(*t.status(), *answer);

  auto again = t.install();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *answer);
  // The second install finds engine and model on disk, so the server sees no new requests.
  EXPECT_EQ(server.hits().size(), 3u);  // nothing downloaded the second time
}

TEST(VoiceInstall, ArchiveNamesCannotEscapeTheBinFolder) {
  Installer t;
  // Each name tries to leave bin: parent steps with slashes, parent steps with backslashes, a name
  // ending in a parent step, and an absolute path. The expectations below show only the last
  // component of x, y and whisper-cli is kept.
  const std::string archive = make_zip(t.h.home.path(), {{"../../x", "one"},
                                                         {"..\\..\\y", "two"},
                                                         {"a/..", "three"},
                                                         {"/abs/whisper-cli", kEngineScript}});
  HttpServer server({{"/e.zip", {200, "OK", archive, ""}}, {"/m.bin", {200, "OK", kModel, ""}}});
  t.sources(server, "/e.zip", archive, "/m.bin", kModel);
  auto answer = t.install();
  ASSERT_TRUE(answer) << answer.error();
  const fs::path bin = t.h.stt_root() / "bin";
  EXPECT_EQ(read_file(bin / "x"), "one");
  EXPECT_EQ(read_file(bin / "y"), "two");
  EXPECT_EQ(read_file(bin / "whisper-cli"), kEngineScript);
  // Walks the whole temporary home, so a copy of x, y or whisper-cli written anywhere outside bin
  // would fail the parent check.
  for (const auto& entry : fs::recursive_directory_iterator(t.h.home.path())) {
    if (!entry.is_regular_file()) continue;
    const auto name = entry.path().filename();
    if (name == "x" || name == "y" || name == "whisper-cli") {
      EXPECT_EQ(entry.path().parent_path(), bin);
    }
  }
}

TEST(VoiceInstall, FailuresNameTheirCauseAndKeepWhatWasInstalled) {
  {
    SCOPED_TRACE("archive without an engine");
    Installer t;
    // The archive has no engine, but its library is still extracted. The failed install keeps the
    // files it already wrote.
    const std::string archive = make_zip(t.h.home.path(), {{"pkg/libwhisper.so", "lib"}});
    HttpServer server({{"/e.zip", {200, "OK", archive, ""}}});
    t.sources(server, "/e.zip", archive, "/m.bin", kModel);
    EXPECT_EQ(t.install().error(), "Whisper engine archive did not contain whisper-cli.exe");
    EXPECT_EQ(read_file(t.h.stt_root() / "bin/libwhisper.so"), "lib");
  }
  {
    SCOPED_TRACE("model answers 404");
    Installer t;
    const std::string archive = make_zip(t.h.home.path(), {{"whisper-cli", kEngineScript}});
    // No route for /m.bin, so the model request gets the server's 404 Not Found.
    HttpServer server({{"/e.zip", {200, "OK", archive, ""}}});
    t.sources(server, "/e.zip", archive, "/m.bin", kModel);
    EXPECT_EQ(t.install().error(), "Download failed with HTTP 404 Not Found");
    // The engine that was installed before the model failed stays in place, and status then
    // reports only the model as missing.
    EXPECT_EQ(read_file(t.h.stt_root() / "bin/whisper-cli"), kEngineScript);
    EXPECT_EQ(t.status()->at("message"), "Missing Whisper model. Set KORVEL_WHISPER_MODEL or put "
                                         "ggml-tiny.en.bin in resources/stt/models.");
  }
  {
    SCOPED_TRACE("digests that do not match write nothing");
    Installer t;
    const std::string archive = make_zip(t.h.home.path(), {{"whisper-cli", kEngineScript}});
    HttpServer server({{"/e.zip", {200, "OK", archive, ""}}, {"/m.bin", {200, "OK", kModel, ""}}});
    // The digest is of different bytes than those served, so the engine check fails before
    // anything is extracted into bin.
    t.sources(server, "/e.zip", archive + "tampered", "/m.bin", kModel);
    EXPECT_EQ(t.install().error(), "The Whisper engine download does not match its SHA-256 digest");
    EXPECT_TRUE(fs::is_empty(t.h.stt_root() / "bin"));
    // With an engine named by the variable only the model is fetched.
    const fs::path engine = t.h.home.path() / "my-whisper";
    write_file(engine, kEngineScript);
    t.h.env.set("KORVEL_WHISPER_BIN", engine.string());
    t.h.env.set("KORVEL_STT_MODEL_SHA256", sha256("other"));
    EXPECT_EQ(t.install().error(), "The Whisper model download does not match its SHA-256 digest");
    EXPECT_TRUE(fs::is_empty(t.h.stt_root() / "models"));
    t.h.env.set("KORVEL_STT_MODEL_SHA256", sha256(kModel));
    auto answer = t.install();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->at("enginePath"), engine.string());
    // The engine was fetched once, for the tampered attempt. The model was fetched twice: once for
    // the bad digest and once for the success. The engine named by the variable was not fetched
    // again.
    EXPECT_EQ(server.hits(), (std::vector<std::string>{"/e.zip", "/m.bin", "/m.bin"}));
  }
  {
    SCOPED_TRACE("no source or no digest configured");
    Installer t;
    // An empty URL counts as not configured, and the error names the platform.
    t.h.env.set("KORVEL_STT_ENGINE_URL", "");
    EXPECT_EQ(t.install().error(),
              "No Whisper engine download is configured for Linux. Install whisper-cli and set KORVEL_WHISPER_BIN.");
    // This URL is only needed to pass the source check; the empty digest is rejected before any
    // connection is made.
    t.h.env.set("KORVEL_STT_ENGINE_URL", "http://127.0.0.1:9/e.zip");
    t.h.env.set("KORVEL_STT_ENGINE_SHA256", "");
    EXPECT_EQ(t.install().error(),
              "No SHA-256 digest is configured for the Whisper engine download (KORVEL_STT_ENGINE_SHA256)");
  }
  {
    SCOPED_TRACE("refused connection, unreadable archive");
    Installer t;
    t.h.env.set("KORVEL_STT_ENGINE_URL", "http://127.0.0.1:9/e.zip");
    // Port 9 on loopback has no test server listening, so the failure comes from the connection,
    // with a message prefixed "Download failed: ".
    t.h.env.set("KORVEL_STT_ENGINE_SHA256", sha256(""));
    EXPECT_TRUE(t.install().error().starts_with("Download failed: ")) << t.install().error();
    HttpServer server({{"/e.zip", {200, "OK", "not a zip", ""}}});
    t.sources(server, "/e.zip", "not a zip", "/m.bin", kModel);
    // A body that is not a zip, but whose digest matches, reaches the archive reader, and its
    // error text is passed through.
    EXPECT_EQ(t.install().error(), "Could not open engine archive: Not a zip archive");
  }
  {
    SCOPED_TRACE("an entry whose data does not match its CRC");
    Installer t;
    // The entry is stored uncompressed, so its literal text is in the archive bytes. Changing one
    // letter leaves the stored CRC stale.
    std::string archive = make_zip(t.h.home.path(), {{"whisper-cli", "#!/bin/sh\necho stored as it is\n"}}, true);
    archive[archive.find("stored as it is")] = 'S';
    HttpServer server({{"/e.zip", {200, "OK", archive, ""}}});
    t.sources(server, "/e.zip", archive, "/m.bin", kModel);
    EXPECT_EQ(t.install().error(), "Could not extract engine file: CRC error");
    // After a CRC error, bin stays empty: the damaged file is not left on disk.
    EXPECT_TRUE(fs::is_empty(t.h.stt_root() / "bin"));
  }
}

// A download that grows past its limit or stalls fails instead of filling memory or waiting forever.
TEST(VoiceInstall, DownloadsAreCappedAndTimed) {
  // A 4096-byte body is served with a length, without one, and with a 3-second stall after its
  // first byte.
  const std::string big(4096, 'x');
  HttpServer server({{"/sized", {200, "OK", big, ""}},
                     {"/unsized", {200, "OK", big, "", false}},
                     {"/stalls", {200, "OK", big, "", true, 3000}}});
  const stt::DownloadLimits small{.max_bytes = 1000};
  for (const char* path : {"/sized", "/unsized"}) {
    SCOPED_TRACE(path);
    auto r = stt::download_bytes(server.url(path), small);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Download failed: larger than the limit of 1000 bytes");
  }
  // A cap equal to the body size is accepted, so the size limit is inclusive.
  EXPECT_EQ(stt::download_bytes(server.url("/sized"), {.max_bytes = 4096}).value().size(), 4096u);

  const auto started = std::chrono::steady_clock::now();
  // Fewer than 100 bytes per second for one second ends the transfer. The server stalls for 3 s,
  // so finishing in under 2.8 s shows the low-speed limit ended it, not the end of the stall.
  auto stalled = stt::download_bytes(server.url("/stalls"),
                                     {.low_speed_bytes = 100, .low_speed_time = std::chrono::seconds(1)});
  ASSERT_FALSE(stalled);
  EXPECT_TRUE(stalled.error().starts_with("Download failed: ")) << stalled.error();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2800));
}

}  // namespace
}  // namespace korvel
