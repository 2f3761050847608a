// Terminal sessions on real pseudo terminals with real shells.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <future>
#include <random>
#include <thread>

#include "core/core.hpp"
#include "test_support.hpp"

namespace korvel {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;
using testing::EventRecorder;
using testing::TempHome;
using testing::eventually;
namespace fs = std::filesystem;

// pty_write takes its data as base64 text, so test input is encoded here first.
std::string b64(const std::string& s) {
  return base64::encode({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

// Each test gets a fresh Core with an EventRecorder subscribed to its events, which collects
// output and exit events per session id. TearDown shuts the core down. home_ is declared first, so
// it is constructed before core_ and destroyed after it.
class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core_ = std::make_unique<Core>();
    recorder_ = std::make_shared<EventRecorder>();
    core_->events().subscribe(recorder_);
  }
  void TearDown() override { core_->shutdown(); }

  Answer call(const std::string& name, json args) { return core_->dispatcher().call(name, std::move(args)); }

  // Spawns /bin/sh -c SCRIPT and returns once it has ended.
  json run_script(const std::string& id, const std::string& script, json extra = json::object()) {
    // extra is merged over these defaults, so a caller can add or override keys such as cwd.
    json options = {{"id", id}, {"shell", "/bin/sh"}, {"args", {"-c", script}}};
    options.update(extra);
    auto spawned = call("pty_spawn", {{"options", options}});
    EXPECT_TRUE(spawned) << spawned.error();
    // These are EXPECT rather than ASSERT because the helper returns a value. A missing exit
    // yields a null json.
    EXPECT_TRUE(recorder_->wait_exit(id, 20s));
    return recorder_->exit_of(id).value_or(json());
  }

  TempHome home_;
  std::unique_ptr<Core> core_;
  std::shared_ptr<EventRecorder> recorder_;
};

// The fake shell records the working folder, TERM, COLORTERM, size and LANG, so the defaults can
// be read back: the home folder, xterm-256color, truecolor, 32 rows by 120 columns, and C.UTF-8
// when no locale variable is set.
TEST_F(PtyTest, SpawnDefaultsAndEnvironment) {
  const fs::path out = home_.path() / "env.txt";
  // The default program is $SHELL: point it at a script that records what it was started with.
  const fs::path fake_shell = home_.path() / "fake-shell";
  testing::write_file(fake_shell, "#!/bin/sh\nprintf '%s|%s|%s|%s|%s|%s\\n' \"$PWD\" \"$TERM\" \"$COLORTERM\" "
                                  "\"$(stty size)\" \"$LANG\" \"$EXTRA\" > " + out.string() + "\n");
  ::chmod(fake_shell.c_str(), 0755);
  ::setenv("SHELL", fake_shell.c_str(), 1);
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_CTYPE");
  ::unsetenv("LANG");

  // A successful spawn answers with the session id.
  auto id = call("pty_spawn", {{"options", {{"id", "term-defaults"}}}});
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(*id, "term-defaults");
  ASSERT_TRUE(recorder_->wait_exit("term-defaults"));
  EXPECT_EQ(testing::read_file(out), home_.path().string() + "|xterm-256color|truecolor|32 120|C.UTF-8|\n");

  // Caller's variables win over the defaults; a caller's locale is kept.
  ::setenv("LANG", "en_US.UTF-8", 1);
  // TERM from env replaces the default while COLORTERM keeps its own. stty reports rows before
  // columns, so rows 20 and cols 90 read "20 90".
  call("pty_spawn", {{"options", {{"id", "term-env"}, {"cols", 90}, {"rows", 20},
                                  {"env", {{"TERM", "dumb"}, {"EXTRA", "x y"}}}}}});
  ASSERT_TRUE(recorder_->wait_exit("term-env"));
  EXPECT_EQ(testing::read_file(out), home_.path().string() + "|dumb|truecolor|20 90|en_US.UTF-8|x y\n");
  ::unsetenv("LANG");
}

TEST_F(PtyTest, WorkingFolderRules) {
  const fs::path work = home_.path() / "work dir";
  fs::create_directory(work);
  const fs::path file = home_.path() / "plain.txt";
  testing::write_file(file, "x");
  struct Case {
    const char* name;
    json cwd;  // discarded() = absent
    std::string expected_pwd;
    std::string expected_error;
  };
  const Case cases[] = {
      {"absent", json(json::value_t::discarded), home_.path().string(), ""},
      {"null", json(nullptr), home_.path().string(), ""},
      {"empty", json(""), home_.path().string(), ""},
      {"folder", json(work.string()), work.string(), ""},
      {"prefixed", json("\\\\?\\" + work.string()), work.string(), ""},
      {"missing", json((home_.path() / "nope").string()), "",
       "working directory does not exist: " + (home_.path() / "nope").string()},
      {"file", json(file.string()), "", "working directory does not exist: " + file.string()},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "cwd-" + std::to_string(n++);
    const fs::path out = home_.path() / (id + ".txt");
    json options = {{"id", id}, {"shell", "/bin/sh"}, {"args", {"-c", "pwd > '" + out.string() + "'"}}};
    // A discarded value marks the absent case, in which no cwd key is sent at all.
    if (!c.cwd.is_discarded()) options["cwd"] = c.cwd;
    auto answer = call("pty_spawn", {{"options", options}});
    if (!c.expected_error.empty()) {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), c.expected_error);
      continue;
    }
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_TRUE(recorder_->wait_exit(id));
    EXPECT_EQ(testing::read_file(out), c.expected_pwd + "\n");
  }
  // A program that cannot start fails the spawn call itself with the OS error text. No failed
  // attempt remains in the session list.
  EXPECT_EQ(call("pty_spawn", {{"options", {{"id", "bad"}, {"shell", "/nonexistent/prog"}}}}).error(),
            "spawn failed: No such file or directory (os error 2)");
  EXPECT_EQ(call("pty_list", json::object()).value(), json::array());
}

TEST_F(PtyTest, EchoRoundTripResizeAndWriteErrors) {
  auto spawned = call("pty_spawn", {{"options", {{"id", "t1"}, {"shell", "/bin/sh"}}}});
  ASSERT_TRUE(spawned) << spawned.error();
  // The shell must evaluate $((20+22)) to print round-42, so echoed input alone cannot satisfy the
  // wait.
  ASSERT_TRUE(call("pty_write", {{"id", "t1"}, {"data", b64("echo round-$((20+22))\n")}}));
  EXPECT_TRUE(recorder_->wait_output("t1", "round-42"));

  EXPECT_TRUE(call("pty_write", {{"id", "t1"}, {"data", ""}}));
  // Base64 is decoded before the id is looked up: "YQ" fails on padding, while "YQ==" decodes and
  // then finds no session.
  EXPECT_EQ(call("pty_write", {{"id", "zz"}, {"data", "YQ"}}).error(), "invalid base64: Invalid padding");
  EXPECT_EQ(call("pty_write", {{"id", "zz"}, {"data", "YQ=="}}).error(), "no pty with id zz");
  EXPECT_EQ(call("pty_resize", {{"id", "zz"}, {"cols", 1}, {"rows", 1}}).error(), "no pty with id zz");
  // Killing an unknown id is not an error; it answers null.
  EXPECT_EQ(call("pty_kill", {{"id", "zz"}}).value(), json(nullptr));

  const fs::path out = home_.path() / "size.txt";
  ASSERT_TRUE(call("pty_resize", {{"id", "t1"}, {"cols", 100}, {"rows", 40}}));
  ASSERT_TRUE(call("pty_write", {{"id", "t1"}, {"data", b64("stty size > '" + out.string() + "'\n")}}));
  // The shell writes the file after pty_write returns, so the test polls rather than reading once.
  ASSERT_TRUE(eventually([&] { return testing::read_file(out) == "40 100\n"; }));
  // Zero is raised to one cell.
  ASSERT_TRUE(call("pty_resize", {{"id", "t1"}, {"cols", 0}, {"rows", 0}}));
  ASSERT_TRUE(call("pty_write", {{"id", "t1"}, {"data", b64("stty size > '" + out.string() + "'; exit 5\n")}}));
  ASSERT_TRUE(recorder_->wait_exit("t1"));
  EXPECT_EQ(testing::read_file(out), "1 1\n");
  // The exit event carries the id, the numeric code and success, which is true only for code 0.
  EXPECT_EQ(*recorder_->exit_of("t1"), json::parse(R"({"id":"t1","code":5,"success":false})"));
}

TEST_F(PtyTest, ExitCodes) {
  EXPECT_EQ(run_script("e0", "exit 0"), json::parse(R"({"id":"e0","code":0,"success":true})"));
  EXPECT_EQ(run_script("e3", "exit 3"), json::parse(R"({"id":"e3","code":3,"success":false})"));
  // A shell ended by a signal reports 128 plus the signal number: SIGTERM, 15, gives 143.
  EXPECT_EQ(run_script("sig", "kill -TERM $$"), json::parse(R"({"id":"sig","code":143,"success":false})"));

  ASSERT_TRUE(call("pty_spawn", {{"options", {{"id", "k"}, {"shell", "/bin/sh"}, {"args", {"-c", "sleep 60"}}}}}));
  EXPECT_TRUE(call("pty_kill", {{"id", "k"}}));
  // The session leaves the list as soon as pty_kill returns, before its exit event arrives.
  EXPECT_EQ(call("pty_list", json::object()).value(), json::array());
  ASSERT_TRUE(recorder_->wait_exit("k"));
  // Killed (137), or hung up by its closing terminal first (129).
  const json killed = *recorder_->exit_of("k");
  EXPECT_TRUE(killed == json::parse(R"({"id":"k","code":137,"success":false})") ||
              killed == json::parse(R"({"id":"k","code":129,"success":false})"))
      << killed;
  EXPECT_TRUE(eventually([&] { return call("pty_list", json::object()).value().empty(); }));
}

// An id that cannot name an event would leave a child whose output nobody reads: refused before it starts.
TEST_F(PtyTest, InvalidIdIsRefusedBeforeAnythingRuns) {
  const fs::path out = home_.path() / "ran.txt";
  for (const std::string id : {"has blank", "has.dot", "a\nb"}) {
    SCOPED_TRACE(id);
    auto r = call("pty_spawn", {{"options", {{"id", id}, {"shell", "/bin/sh"},
                                             {"args", {"-c", "echo ran >> '" + out.string() + "'"}}}}});
    ASSERT_FALSE(r);
    // Every refused id gets this message with the id inserted verbatim, newline included.
    EXPECT_EQ(r.error(), "invalid pty id " + id + ": only letters, digits, \"-\", \"/\", \":\" and \"_\" may be used");
  }
  EXPECT_EQ(call("pty_list", json::object()).value(), json::array());
  // The file never appears, so no child ran, and no session was kept.
  EXPECT_FALSE(fs::exists(out));
}

// The serve token drives every terminal: what runs in one must not read it from its environment. The core's
// other own variables stay out too; anything else (a test harness's marker) passes.
TEST_F(PtyTest, KorvelsOwnVariablesStayOutOfSessions) {
  const fs::path out = home_.path() / "env.txt";
  ::setenv("KORVEL_TOKEN", "secret-token-0123456789", 1);
  ::setenv("KORVEL_WHISPER_BIN", "/nowhere/whisper-cli", 1);
  ::setenv("KORVEL_E2E_RUN", "mark-1", 1);
  run_script("env", "echo \"[$KORVEL_TOKEN][$KORVEL_WHISPER_BIN][$KORVEL_E2E_RUN]\" > " + out.string());
  ::unsetenv("KORVEL_TOKEN");
  ::unsetenv("KORVEL_WHISPER_BIN");
  ::unsetenv("KORVEL_E2E_RUN");
  // KORVEL_TOKEN and KORVEL_WHISPER_BIN expand to nothing inside the session, while KORVEL_E2E_RUN
  // keeps its value.
  EXPECT_EQ(testing::read_file(out), "[][][mark-1]\n");
}

TEST(PtyLimits, LiveSessionsAreCapped) {
  TempHome home;
  // The cap of two applies to this core only.
  Core core(CoreOptions{.pty = PtyTuning{.max_sessions = 2}});
  auto spawn = [&](const std::string& id) {
    return core.dispatcher().call("pty_spawn", {{"options", {{"id", id}, {"shell", "/bin/sh"}}}});
  };
  ASSERT_TRUE(spawn("one"));
  ASSERT_TRUE(spawn("two"));
  auto refused = spawn("three");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "too many terminal sessions: at most 2 can run at once; close one first");
  ASSERT_TRUE(spawn("two"));  // replacing a session adds none
  // Killing a session frees its slot at once for the next spawn.
  ASSERT_TRUE(core.dispatcher().call("pty_kill", {{"id", "one"}}));
  EXPECT_TRUE(spawn("three"));
  core.shutdown();
}

// Every byte arrives, in order, including what the child writes just before it exits.
TEST_F(PtyTest, LargeOutputArrivesWholeAndInOrder) {
  std::mt19937 rng(7);
  // 24 << 20 is 25,165,824 pseudo-random bytes; the fixed seed sends the same data on every run.
  std::string content(24 << 20, '\0');
  for (auto& c : content) c = static_cast<char>(rng());
  const fs::path big = home_.path() / "big.bin";
  testing::write_file(big, content);
  // Raw mode: the terminal passes every byte through unchanged.
  run_script("big", "stty raw -echo; cat '" + big.string() + "'; printf END-OF-STREAM");
  const std::string got = recorder_->output("big");
  // 13 is the length of "END-OF-STREAM", which printf writes after the file with no newline.
  ASSERT_EQ(got.size(), content.size() + 13);
  EXPECT_TRUE(got.compare(0, content.size(), content) == 0) << "content differs";
  EXPECT_EQ(got.substr(content.size()), "END-OF-STREAM");

  // The tail written right before exit, many times over.
  for (int i = 0; i < 20; ++i) {
    // Twenty short runs check that output written just before exit is not lost; a single run could
    // pass by chance.
    const std::string id = "tail" + std::to_string(i);
    run_script(id, "printf 'last-words-" + std::to_string(i) + "'");
    EXPECT_EQ(recorder_->output(id), "last-words-" + std::to_string(i));
  }
}

TEST_F(PtyTest, SplitMultiByteCharactersReassemble) {
  // 4-byte characters after an odd prefix: some read boundary falls inside a character.
  std::string expected = "x";
  // The file is "x" plus 60,000 four-byte characters, 240,001 bytes, so every character starts at
  // an odd offset.
  for (int i = 0; i < 60000; ++i) expected += "\xF0\x9F\x98\x80";
  const fs::path file = home_.path() / "emoji.txt";
  testing::write_file(file, expected);
  run_script("utf8", "stty raw -echo; cat '" + file.string() + "'");
  EXPECT_TRUE(recorder_->output("utf8") == expected) << "reassembled text differs";
  std::size_t chunks = 0;
  bool split = false;
  for (const auto& e : recorder_->events()) {
    if (e.name != "pty://data/utf8") continue;
    ++chunks;
    const auto bytes = base64::decode(e.payload.get<std::string>()).value();
    // Each data event carries at most 65536 decoded bytes.
    EXPECT_LE(bytes.size(), 65536u);
    const unsigned char last = bytes.back();
    // A last byte of 0x80 or above that is not of the form 10xxxxxx is a lead byte, so the chunk
    // stopped inside a character.
    if (last >= 0x80 && (last & 0xC0) != 0x80) split = true;  // ends on a lead byte
    if ((last & 0xC0) == 0x80 && chunks > 0) split = split || ((bytes.size() - 1) % 4 != 0);
  }
  // Several chunks and at least one split show that reassembly across events was really exercised.
  EXPECT_GT(chunks, 1u);
  EXPECT_TRUE(split);
}

// A consumer that holds on to every message stalls the producer instead of growing memory; once it lets go,
// everything arrives.
class SlowListener : public EventListener {
 public:
  // The DeliveryTicket is kept alongside its event, so delivery stays open until release_all drops
  // it.
  void on_event(const EventPtr& e, DeliveryTicket ticket) override {
    std::lock_guard lock(mutex);
    held.emplace_back(e, std::move(ticket));
  }
  // Swaps the held list out under the lock, so on_event is not blocked while tickets are dropped
  // at return. A flood payload is JSON string text, so its first and last characters, the quotes,
  // are cut before decoding. Returns the number of events released.
  std::size_t release_all() {
    std::vector<std::pair<EventPtr, DeliveryTicket>> taken;
    {
      std::lock_guard lock(mutex);
      taken.swap(held);
    }
    for (auto& [e, t] : taken)
      if (e->name == "pty://data/flood") bytes += base64::decode(e->payload.substr(1, e->payload.size() - 2))->size();
    return taken.size();
  }
  std::mutex mutex;
  std::vector<std::pair<EventPtr, DeliveryTicket>> held;
  std::size_t bytes = 0;
};

// 67108864 bytes is 64 MiB. The wait needs over 512 KiB of held payload. The later bound, 8 MiB
// times 4/3, allows for base64 turning each 3 bytes into 4 characters, so about 8 MiB of raw
// output at most may be held.
TEST_F(PtyTest, FloodingSessionPausesForSlowConsumerWithoutStarvingOthers) {
  auto slow = std::make_shared<SlowListener>();
  core_->events().subscribe(slow);
  // 64 MiB from a child that would write forever if nobody held it back.
  ASSERT_TRUE(call("pty_spawn", {{"options", {{"id", "flood"}, {"shell", "/bin/sh"},
                                              {"args", {"-c", "stty raw -echo; head -c 67108864 /dev/zero"}}}}}));
  // Held output stays near the high mark: the reader paused.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(slow->mutex);
    std::size_t bytes = 0;
    for (auto& [e, t] : slow->held) bytes += e->payload.size();
    return bytes > (512u << 10);
  }));
  std::this_thread::sleep_for(300ms);  // give a runaway reader the chance to show itself
  std::size_t held_bytes = 0;
  {
    std::lock_guard lock(slow->mutex);
    for (auto& [e, t] : slow->held) held_bytes += e->payload.size();
  }
  EXPECT_LT(held_bytes, (8u << 20) * 4 / 3);

  // Other sessions and commands go on meanwhile.
  run_script("other", "echo fine");
  // A second session runs to completion while the flood is held back.
  EXPECT_NE(recorder_->output("other").find("fine"), std::string::npos);

  // Drain as a consumer would; every byte arrives.
  ASSERT_TRUE(eventually([&] {
    slow->release_all();
    return recorder_->exit_of("flood").has_value();
  }, 60s));
  slow->release_all();
  EXPECT_EQ(slow->bytes, 67108864u);
  EXPECT_EQ(recorder_->output("flood").size(), 67108864u);
}

TEST_F(PtyTest, WriteBlockedOnOneSessionLeavesOthersResponsive) {
  ASSERT_TRUE(call("pty_spawn", {{"options", {{"id", "stuck"}, {"shell", "/bin/sh"},
                                              {"args", {"-c", "stty raw -echo; sleep 60"}}}}}));
  std::promise<Answer> big_write;
  // dispatch returns without waiting and reports through the callback. 4 MiB sent to a raw
  // terminal whose child never reads cannot be taken in, so the write stays pending.
  core_->dispatcher().dispatch("pty_write", {{"id", "stuck"}, {"data", b64(std::string(4 << 20, 'x'))}},
                               [&](Answer a) { big_write.set_value(std::move(a)); });
  auto written = big_write.get_future();
  EXPECT_EQ(written.wait_for(100ms), std::future_status::timeout);  // nobody reads: the write waits

  ASSERT_TRUE(call("pty_spawn", {{"options", {{"id", "live"}, {"shell", "/bin/sh"}}}}));
  ASSERT_TRUE(call("pty_write", {{"id", "live"}, {"data", b64("echo still-$((1+1))\n")}}));
  EXPECT_TRUE(recorder_->wait_output("live", "still-2"));

  // Ending the session releases the blocked write.
  ASSERT_TRUE(call("pty_kill", {{"id", "stuck"}}));
  // Killing the session must complete the pending write within 10 seconds, whatever its outcome.
  ASSERT_EQ(written.wait_for(10s), std::future_status::ready);
}

// Spawning again under "r" replaces the first session. The list keeps one "r" and exactly one exit
// event carries that name. Its code, 4, comes from the second shell, so the first session's end is
// not reported under the shared id.
TEST_F(PtyTest, ReusedIdReplacesTheOldSessionSafely) {
  ASSERT_TRUE(call("pty_spawn", {{"options", {{"id", "r"}, {"shell", "/bin/sh"}}}}));
  ASSERT_TRUE(call("pty_spawn", {{"options", {{"id", "r"}, {"shell", "/bin/sh"}}}}));
  // The first shell loses its terminal and ends; the id must go on naming the second.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(call("pty_list", json::object()).value(), json::array({"r"}));
  ASSERT_TRUE(call("pty_write", {{"id", "r"}, {"data", b64("echo second-alive; exit 4\n")}}));
  ASSERT_TRUE(recorder_->wait_exit("r"));
  EXPECT_TRUE(recorder_->wait_output("r", "second-alive"));
  int exits = 0;
  for (const auto& e : recorder_->events()) exits += e.name == "pty://exit/r";
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(recorder_->exit_of("r")->at("code"), 4);
}

// Counts entries in /proc/self/fd. The iterator's own descriptor is included on every call, so
// counts stay comparable.
int count_fds() {
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) (void)e, ++n;
  return n;
}

// Reads the Threads line of /proc/self/status. stoi skips the blanks after the 8-character label.
// Returns -1 if no such line is found.
int count_threads() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

// Collects the pid of every process whose parent is this one, whatever its state. The stat text is
// read after the last ")" because the command name in parentheses may itself hold spaces or ")".
// State and parent pid are the next two fields, and entries without ")" are skipped.
std::vector<int> zombie_children() {
  std::vector<int> out;
  const std::string me = std::to_string(::getpid());
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string stat = testing::read_file(e.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == me) out.push_back(std::stoi(e.path().filename()));
  }
  return out;
}

TEST_F(PtyTest, NoDescriptorThreadOrZombieLeaksOverManyCycles) {
  // Warm up the dispatcher's own threads before counting.
  run_script("warm", "true");
  ASSERT_TRUE(core_->ptys().wait_for_threads(0, 5s));
  // The baseline is taken after a warm-up run, once no session threads remain, so 200 spawn and
  // kill cycles must not raise either count.
  const int fds = count_fds();
  const int threads = count_threads();
  for (int i = 0; i < 200; ++i) {
    const std::string id = "cycle-" + std::to_string(i);
    ASSERT_TRUE(call("pty_spawn", {{"options", {{"id", id}, {"shell", "/bin/sh"}}}}));
    ASSERT_TRUE(call("pty_kill", {{"id", id}}));
  }
  ASSERT_TRUE(core_->ptys().wait_for_threads(0, 20s)) << core_->ptys().live_threads();
  // The baseline may still hold a finishing thread of the warm-up session, hence "at most".
  EXPECT_TRUE(eventually([&] { return count_threads() <= threads && count_fds() <= fds; }))
      << count_threads() << " threads vs " << threads << ", " << count_fds() << " fds vs " << fds;
  EXPECT_TRUE(zombie_children().empty());
  EXPECT_EQ(call("pty_list", json::object()).value(), json::array());
  // Every 37th session, ids 0 to 185, must still have its exit recorded after the kill.
  for (int i = 0; i < 200; i += 37) EXPECT_TRUE(recorder_->exit_of("cycle-" + std::to_string(i)));
}

TEST_F(PtyTest, UsageOfAProcessTree) {
  EXPECT_EQ(call("pty_usage", {{"id", "none"}}).error(), "no pty with id none");
  ASSERT_TRUE(call("pty_spawn", {{"options", {{"id", "u"}, {"shell", "/bin/sh"},
                                              {"args", {"-c", "sh -c 'while :; do :; done' & wait"}}}}}));
  // Usage covers the whole process tree: the waiting shell plus its busy-looping child make
  // processCount 2.
  ASSERT_TRUE(eventually([&] { return call("pty_usage", {{"id", "u"}}).value()["processCount"] == 2; }));
  call("pty_kill", {{"id", "u"}});
  ASSERT_TRUE(call("pty_spawn", {{"options", {{"id", "u"}, {"shell", "/bin/sh"},
                                              {"args", {"-c", "sh -c 'while :; do :; done' & wait"}}}}}));
  // After a kill and a new session under the same id the history starts again: the first call has rates 0.
  const json first = call("pty_usage", {{"id", "u"}}).value();
  // After a kill and respawn under the same id, all four rates start at 0.
  EXPECT_GE(first["processCount"].get<int>(), 1);
  for (const char* rate : {"cpuPercent", "readBytesPerSec", "writeBytesPerSec", "diskBytesPerSec"})
    EXPECT_EQ(first[rate].get<double>(), 0.0) << rate;
  ASSERT_TRUE(eventually([&] { return call("pty_usage", {{"id", "u"}}).value()["processCount"] == 2; }));
  // One busy process out of this machine's processors; other tests may share the processors, so sample until
  // the share shows rather than once.
  const double one_cpu = 100.0 / std::thread::hardware_concurrency();
  json second;
  EXPECT_TRUE(eventually([&] {
    std::this_thread::sleep_for(300ms);
    second = call("pty_usage", {{"id", "u"}}).value();
    return second["cpuPercent"].get<double>() > one_cpu * 0.25;
  }, 20s)) << second.dump();
  EXPECT_EQ(second["id"], "u");
  EXPECT_TRUE(second["pid"].is_number());
  EXPECT_GT(second["memoryBytes"].get<std::uint64_t>(), 0u);
  EXPECT_LE(second["cpuPercent"].get<double>(), 100.0);
  // diskBytesPerSec is exactly the sum of the read and write rates.
  EXPECT_EQ(second["diskBytesPerSec"].get<double>(),
            second["readBytesPerSec"].get<double>() + second["writeBytesPerSec"].get<double>());
  const auto keys = std::vector<std::string>{"id", "pid", "processCount", "cpuPercent", "memoryBytes",
                                             "readBytesPerSec", "writeBytesPerSec", "diskBytesPerSec"};
  // Only the number of keys is compared with this list.
  EXPECT_EQ(second.size(), keys.size());
  call("pty_kill", {{"id", "u"}});
}

}  // namespace
}  // namespace korvel
