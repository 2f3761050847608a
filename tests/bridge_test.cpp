// The command bridge through its real dispatch path: names, argument texts, lanes, events.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <numeric>

#include "core/core.hpp"
#include "bridge/args.hpp"
#include "test_support.hpp"

namespace korvel {
namespace {

using json = nlohmann::ordered_json;
using testing::TempHome;
using namespace std::chrono_literals;

struct CallCase {
  const char* command;
  const char* args;
  const char* expected_error;  // null: the call succeeds
};

// Every row goes through the real dispatcher of a fresh Core. Each failing row must give its exact
// error text. Command names match case-sensitively, so pty_Spawn is unknown. Once argument reading
// passes, the error comes from the command itself.
TEST(Bridge, AnswersTheExactTextsForBadCalls) {
  // Declared before core so that it outlives it, since locals are destroyed in reverse order.
  TempHome home;
  Core core;
  // Rows sit on the edges of each reader. cols 65535 and rows 0 both read as u16, so that row
  // fails only at the pty lookup. "YQ" fails base64 padding while "YQ==" decodes and then fails
  // the lookup. pty_kill on an unknown id succeeds, but pty_usage on one fails.
  const CallCase cases[] = {
      {"pty_Spawn", R"({})", "Command pty_Spawn not found"},
      {"nope", R"({})", "Command nope not found"},
      {"", R"({})", "Command  not found"},
      {"pty_resize", R"({"id":"x","cols":80})",
       "invalid args `rows` for command `pty_resize`: command pty_resize missing required key rows"},
      {"pty_resize", R"({"id":"x","cols":65536,"rows":1})",
       "invalid args `cols` for command `pty_resize`: invalid value: integer `65536`, expected u16"},
      {"pty_resize", R"({"id":"x","cols":-1,"rows":1})",
       "invalid args `cols` for command `pty_resize`: invalid value: integer `-1`, expected u16"},
      {"pty_resize", R"({"id":"x","cols":1.5,"rows":1})",
       "invalid args `cols` for command `pty_resize`: invalid type: floating point `1.5`, expected u16"},
      {"pty_resize", R"({"id":"x","cols":"80","rows":1})",
       "invalid args `cols` for command `pty_resize`: invalid type: string \"80\", expected u16"},
      {"pty_resize", R"({"id":"x","cols":65535,"rows":0})", "no pty with id x"},
      {"pty_write", R"({"id":null,"data":""})",
       "invalid args `id` for command `pty_write`: invalid type: null, expected a string"},
      {"pty_write", R"({"id":5,"data":""})",
       "invalid args `id` for command `pty_write`: invalid type: integer `5`, expected a string"},
      {"pty_write", R"({"id":true,"data":""})",
       "invalid args `id` for command `pty_write`: invalid type: boolean `true`, expected a string"},
      {"pty_write", R"({"id":[],"data":""})",
       "invalid args `id` for command `pty_write`: invalid type: sequence, expected a string"},
      {"pty_write", R"({"id":{},"data":""})",
       "invalid args `id` for command `pty_write`: invalid type: map, expected a string"},
      // The first failing argument decides.
      {"pty_write", R"({"data":7})",
       "invalid args `id` for command `pty_write`: command pty_write missing required key id"},
      {"pty_write", R"({"id":"x","data":"YQ"})", "invalid base64: Invalid padding"},
      {"pty_write", R"({"id":"x","data":"YQ=="})", "no pty with id x"},
      {"pty_spawn", R"({"options":"x"})",
       "invalid args `options` for command `pty_spawn`: invalid type: string \"x\", expected struct SpawnOptions"},
      {"pty_spawn", R"({"options":{}})", "invalid args `options` for command `pty_spawn`: missing field `id`"},
      {"pty_spawn", R"({"options":{"id":"a","cols":70000}})",
       "invalid args `options` for command `pty_spawn`: invalid value: integer `70000`, expected u16"},
      {"pty_spawn", R"({"options":{"id":"a","env":{"A":1}}})",
       "invalid args `options` for command `pty_spawn`: invalid type: integer `1`, expected a string"},
      {"pty_spawn", R"({"options":{"id":"a","env":[]}})",
       "invalid args `options` for command `pty_spawn`: invalid type: sequence, expected a map"},
      {"pty_spawn", R"({"options":{"id":"a","args":"-l"}})",
       "invalid args `options` for command `pty_spawn`: invalid type: string \"-l\", expected a sequence"},
      // Extra keys are ignored.
      {"pty_kill", R"({"id":"none","foo":1})", nullptr},
      {"pty_list", R"({"anything":[1,2]})", nullptr},
      {"pty_usage", R"({"id":"gone"})", "no pty with id gone"},
  };
  // Rows run in order on the same Core, so a row that wrongly created a pty would show up in the
  // pty_list check after the loop.
  for (const auto& c : cases) {
    // Labels any failure below with the command and its argument text, since many rows share a
    // command.
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    // json::parse throws on malformed text, so every args string in the table must be valid JSON.
    auto answer = core.dispatcher().call(c.command, json::parse(c.args));
    if (c.expected_error) {
      // ASSERT returns from the test, so error() is never read from a successful answer.
      ASSERT_FALSE(answer.has_value());
      EXPECT_EQ(answer.error(), c.expected_error);
    } else {
      // The streamed error() is evaluated only when the assertion fails, that is, when answer
      // holds an error.
      ASSERT_TRUE(answer.has_value()) << answer.error();
    }
  }
  // Called with only a name, pty_list still answers an empty array, so none of the calls above
  // left a pty running.
  EXPECT_EQ(core.dispatcher().call("pty_list").value(), json::array());
}

// Calls the Args readers directly, bypassing the dispatcher. Each value is stored under key
// "limit" for command "git_log", and every reader error is expected with the same prefix naming
// that key and command. bytes accepts either an array of u8 or a base64 string. u64 rejects any
// floating point value, even 3.0.
TEST(Bridge, ReadsEveryArgumentTypeWithTheReaderMessages) {
  struct Case {
    const char* value;
    std::function<std::optional<std::string>(const Args&)> read;
    const char* expected;  // null: accepted
  };
  // Turns a reader result into nullopt on success or its error text, so the three readers share
  // one Case shape.
  auto err = [](auto r) -> std::optional<std::string> { return r ? std::nullopt : std::optional(r.error()); };
  auto u64 = [&](const Args& a) { return err(a.u64("limit")); };
  auto list = [&](const Args& a) { return err(a.string_list("limit")); };
  auto bytes = [&](const Args& a) { return err(a.bytes("limit")); };
  const Case cases[] = {
      {"0", u64, nullptr},
      {"18446744073709551615", u64, nullptr},
      {"-1", u64, "invalid value: integer `-1`, expected u64"},
      {"2.5", u64, "invalid type: floating point `2.5`, expected u64"},
      {"3.0", u64, "invalid type: floating point `3.0`, expected u64"},
      {"null", u64, "invalid type: null, expected u64"},
      {R"(["a","b"])", list, nullptr},
      {R"(["a",1])", list, "invalid type: integer `1`, expected a string"},
      {R"("a")", list, "invalid type: string \"a\", expected a sequence"},
      {"[0,255]", bytes, nullptr},
      {"[]", bytes, nullptr},
      {"[1,256]", bytes, "invalid value: integer `256`, expected u8"},
      {"[-1]", bytes, "invalid value: integer `-1`, expected u8"},
      {R"(["1"])", bytes, "invalid type: string \"1\", expected u8"},
      {"{}", bytes, "invalid type: map, expected a sequence"},
      {R"("aGk=")", bytes, nullptr},
      {R"("")", bytes, nullptr},
      {R"("a!==")", bytes, "invalid base64: Invalid symbol 33, offset 1."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // Wraps each case value as the only key of an object, as a call's arguments would arrive.
    const json object = {{"limit", json::parse(c.value)}};
    const auto error = c.read(Args("git_log", object));
    if (!c.expected) {
      EXPECT_FALSE(error) << *error;
    } else {
      ASSERT_TRUE(error);
      EXPECT_EQ(*error, std::string("invalid args `limit` for command `git_log`: ") + c.expected);
    }
  }
  const json quoted = {{"k", "a\"b\\c\n"}};
  EXPECT_EQ(Args("x", quoted).u16("k").error(),
            "invalid args `k` for command `x`: invalid type: string \"a\\\"b\\\\c\\n\", expected u16");
}

// "slow" holds the Main lane until release is set at the very end. Meanwhile the Terminal lane
// must keep answering, both while a command has not replied yet and for 200 ordered calls.
// Finishing slow last proves it was pending through all of this.
TEST(Bridge, TerminalLaneNeverWaitsBehindSlowWorkAndLanesKeepArrivalOrder) {
  auto table = std::make_shared<CommandTable>();
  std::promise<void> release;
  auto released = release.get_future().share();
  std::mutex order_mutex;
  std::vector<int> order;
  // Captures the shared_future by value, so the handler can wait on it however the table copies
  // the lambda.
  table->add({"slow", Mode::Sync, Lane::Main, [released](const Args&) -> Answer {
                released.wait();
                return json("slow done");
              }});
  table->add({"pty_fast", Mode::Sync, Lane::Terminal, [](const Args&) -> Answer { return json("fast"); }});
  // Answers later from another thread, as a write into a full terminal does.
  Reply parked;
  // Registered with no plain handler, only one taking a Reply. It stores the Reply without
  // answering, leaving the call open until the test invokes it.
  table->add({"pty_parked", Mode::Sync, Lane::Terminal, nullptr, [&](const Args&, Reply reply) {
                parked = std::move(reply);
              }});
  // Appends under a mutex because handlers run off the test thread while the test later reads
  // order.
  table->add({"record", Mode::Sync, Lane::Terminal, [&](const Args& a) -> Answer {
                std::lock_guard lock(order_mutex);
                order.push_back(static_cast<int>(*a.u64("n")));
                return json(nullptr);
              }});
  Dispatcher dispatcher(table);

  std::promise<Answer> slow_answer;
  dispatcher.dispatch("slow", json::object(), [&](Answer a) { slow_answer.set_value(std::move(a)); });
  EXPECT_EQ(dispatcher.call("pty_fast").value(), "fast");
  // A command still waiting to answer does not hold up the lane.
  std::promise<Answer> parked_answer;
  dispatcher.dispatch("pty_parked", json::object(), [&](Answer a) { parked_answer.set_value(std::move(a)); });
  EXPECT_EQ(dispatcher.call("pty_fast").value(), "fast");
  auto later = parked_answer.get_future();
  // Within 20 ms nothing arrives, because the answer exists only once the stored Reply is called.
  EXPECT_EQ(later.wait_for(20ms), std::future_status::timeout);
  // Calling the stored Reply from the test thread completes the parked dispatch.
  parked(json("later"));
  EXPECT_EQ(later.get().value(), "later");

  std::atomic<int> answered = 0;
  for (int i = 0; i < 200; ++i)
    dispatcher.dispatch("record", json::object({{"n", i}}), [&](Answer) { ++answered; });
  // Polls until all 200 callbacks ran, since dispatch does not wait. Only then is order complete
  // enough to compare with 0..199.
  ASSERT_TRUE(testing::eventually([&] { return answered == 200; }));
  std::vector<int> expected(200);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(order, expected);

  release.set_value();
  EXPECT_EQ(slow_answer.get_future().get().value(), "slow done");

}

// Each wait_pair call blocks on a two-count latch, so both calls return only if the dispatcher
// runs two Async commands at the same time.
TEST(Bridge, AsyncCommandsRunConcurrently) {
  auto table = std::make_shared<CommandTable>();
  std::latch both(2);
  table->add({"wait_pair", Mode::Async, Lane::Main, [&](const Args&) -> Answer {
                both.arrive_and_wait();  // deadlocks unless two run at once
                return json(true);
              }});
  // The second argument is 2, the same count the latch waits for.
  Dispatcher dispatcher(table, 2);
  auto a = std::async(std::launch::async, [&] { return dispatcher.call("wait_pair"); });
  auto b = std::async(std::launch::async, [&] { return dispatcher.call("wait_pair"); });
  // Bounds the wait on the first call, so a dispatcher that runs them one at a time fails here
  // instead of waiting without limit.
  ASSERT_EQ(a.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(a.get().value());
  EXPECT_TRUE(b.get().value());
}

// A thrown exception does not escape call. It comes back as "internal error in NAME: what()".
TEST(Bridge, HandlerExceptionBecomesOneErrorText) {
  auto table = std::make_shared<CommandTable>();
  table->add({"boom", Mode::Sync, Lane::Main, [](const Args&) -> Answer { throw std::runtime_error("bad"); }});
  Dispatcher dispatcher(table);
  EXPECT_EQ(dispatcher.call("boom").error(), "internal error in boom: bad");
}

// Rejected names include the empty name, a space, a dot, an asterisk and a non-ASCII letter. For
// each, emit returns false and nothing reaches the subscriber. Slashes, colons, hyphens and
// underscores are accepted.
TEST(Events, InvalidNamesDeliverNothingAndFail) {
  EventBus bus;
  auto recorder = std::make_shared<testing::EventRecorder>();
  bus.subscribe(recorder);
  for (const char* bad : {"", "pty://data/a b", "pty://data/a.b", "x*", "ü"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(bus.emit(bad, json(1)));
  }
  EXPECT_TRUE(recorder->events().empty());
  EXPECT_TRUE(bus.emit("pty://exit/term-1_a:B", json::object()));
  EXPECT_TRUE(bus.emit("korvel:active-context", json(nullptr)));
  EXPECT_EQ(recorder->events().size(), 2u);
}

// Each ticket adds its size to the gate's outstanding count and gives it back when destroyed or
// overwritten. Moving a ticket keeps the count unchanged. moved is declared after waiter, so it is
// destroyed first and returns its 60. Only then can the async future's destructor finish waiting
// on wait_for_room.
TEST(Events, TicketsHoldBackTheProducerUntilDelivered) {
  auto gate = std::make_shared<FlowGate>(100, 10);
  {
    DeliveryTicket a(gate, 60), b(gate, 60);
    EXPECT_EQ(gate->outstanding(), 120u);
    auto waiter = std::async(std::launch::async, [&] { return gate->wait_for_room(); });
    EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
    DeliveryTicket moved = std::move(a);
    EXPECT_EQ(gate->outstanding(), 120u);
    b = DeliveryTicket();
    EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout);  // 60 is still above the low mark
  }
  EXPECT_EQ(gate->outstanding(), 0u);
  EXPECT_TRUE(gate->wait_for_room());
  // add(1000) puts the gate over its limit with no ticket to give it back, so only close() can
  // wake the waiter, and wait_for_room then answers false.
  gate->add(1000);
  auto closed = std::async(std::launch::async, [&] { return gate->wait_for_room(); });
  gate->close();
  EXPECT_FALSE(closed.get());
}

}  // namespace
}  // namespace korvel
