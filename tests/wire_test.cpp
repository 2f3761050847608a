// The page's wire format without a transport: where the depth limit sits, what a lone surrogate becomes,
// which id a broken message is answered by, and the acknowledgement ledger's bookkeeping. The hostile table
// (hostile_messages.json) goes through both real transports in serve_test and the desktop window's test.
#include <gtest/gtest.h>

#include <memory>
#include <deque>
#include <string>
#include <vector>

#include "bridge/wire.hpp"

namespace korvel::wire {
namespace {

// A call whose args nest objects until the whole message is `levels` deep.
std::string nested(std::size_t levels) {
  std::string out = R"({"type":"invoke","id":1,"cmd":"c","args":)";
  for (std::size_t i = 2; i < levels; ++i) out += R"({"a":)";
  out += "{}";
  out.append(levels - 2, '}');
  return out + "}";
}

TEST(Wire, NestingUpToTheLimitIsReadAndOneLevelMoreIsRefusedByTheCallsId) {
  auto ok = parse(nested(kMaxDepth), Ids::Required);
  ASSERT_TRUE(std::holds_alternative<Invoke>(ok)) << std::get<Refusal>(ok).error;
  auto deep = parse(nested(kMaxDepth + 1), Ids::Required);
  ASSERT_TRUE(std::holds_alternative<Refusal>(deep));
  EXPECT_EQ(std::get<Refusal>(deep).id, "1");
  EXPECT_EQ(std::get<Refusal>(deep).error, kTooDeepText);
}

TEST(Wire, BracketsInsideStringsDoNotCount) {
  const std::string text = R"({"type":"emit","name":"a","payload":")" + std::string(1000, '[') + R"(\"]"})";
  auto m = parse(text, Ids::Required);
  ASSERT_TRUE(std::holds_alternative<Emit>(m));
  EXPECT_EQ(std::get<Emit>(m).payload.get<std::string>().size(), 1002u);
}

TEST(Wire, LoneSurrogatesBecomeTheReplacementCharacterAndPairsStay) {
  struct Case {
    const char* escaped;
    const char* utf8;
  };
  const Case cases[] = {
      {R"(\ud800)", "\xEF\xBF\xBD"},
      {R"(\uDFFF)", "\xEF\xBF\xBD"},
      {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},                      // a pair: the emoji
      {R"(\ud83d\ud83d\ude00)", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},     // half an emoji, then a whole one
      {R"(\ude00\ud83d)", "\xEF\xBF\xBD\xEF\xBF\xBD"},                // the halves the wrong way round
      {R"(\\ud800)", "\\ud800"},                                      // an escaped backslash, not an escape
      {R"(x\ud800)", "x\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.escaped);
    auto m = parse(std::string(R"({"type":"invoke","id":"i","cmd":")") + c.escaped + R"("})", Ids::Required);
    ASSERT_TRUE(std::holds_alternative<Invoke>(m)) << std::get<Refusal>(m).error;
    EXPECT_EQ(std::get<Invoke>(m).cmd, c.utf8);
  }
}

TEST(Wire, AReadableIdAnswersABrokenCall) {
  struct Case {
    const char* text;
    const char* id;  // "" : a bare error
    std::string_view error;
  };
  const Case cases[] = {
      {R"({"type":"invoke","id":4,"cmd":"x","args":{"a":)", "4", kNotJsonText},
      {R"({"id":"s","type":"invoke","cmd":"x","args":{"a":tru})", R"("s")", kNotJsonText},
      {R"({"type":"invoke","id":1e2,"cmd":)", "100.0", kNotJsonText},
      {R"({"type":"invoke","id":"\ud800","cmd":)", "\"\xEF\xBF\xBD\"", kNotJsonText},
      {R"({"type":"invoke","args":{"id":5},"cmd":)", "", kNotJsonText},  // an id inside the args is not the call's
      {R"({"type":"invoke","id":null,"cmd":)", "", kNotJsonText},
      {R"({"type":"invoke","id":{"a":1},"cmd":)", "", kNotJsonText},
      {R"({"type":"emit","id":3,"name":)", "", kNotJsonText},  // not a call: nobody waits for an answer
      {R"([{"type":"invoke","id":3},)", "", kNotJsonText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto m = parse(c.text, Ids::Required);
    ASSERT_TRUE(std::holds_alternative<Refusal>(m));
    EXPECT_EQ(std::get<Refusal>(m).id, c.id);
    EXPECT_EQ(std::get<Refusal>(m).error, c.error);
  }
  // Where each message has its own reply, no id is needed or read.
  auto desktop = parse(R"({"type":"invoke","cmd":"pty_list"})", Ids::Ignored);
  ASSERT_TRUE(std::holds_alternative<Invoke>(desktop));
  EXPECT_EQ(std::get<Invoke>(desktop).args, json::object());
}

TEST(Wire, FramesAndReplies) {
  EXPECT_EQ(result_frame("7", json{{"b", 1}, {"a", 2}}), R"({"type":"result","id":7,"ok":true,"value":{"b":1,"a":2}})");
  EXPECT_EQ(result_frame(R"("x")", fail("no")), R"({"type":"result","id":"x","ok":false,"error":"no"})");
  EXPECT_EQ(reply_text(json()), R"({"ok":true,"value":null})");
  EXPECT_EQ(reply_text(fail("bad \"x\"")), R"({"ok":false,"error":"bad \"x\""})");
  // Text that is not UTF-8 (a terminal title, a file read as text) is replaced rather than thrown.
  EXPECT_EQ(reply_text(json("a\xFF")), "{\"ok\":true,\"value\":\"a\xEF\xBF\xBD\"}");
  EXPECT_EQ(refusal_frame({{}, "e"}), R"({"type":"error","error":"e"})");
  EXPECT_EQ(refusal_frame({"3", "e"}), R"({"type":"result","id":3,"ok":false,"error":"e"})");
  EXPECT_EQ(event_frame_head("pty://data/a") + "1" + std::string(kEventFrameTail),
            R"({"type":"event","name":"pty://data/a","payload":1})");
}

TEST(AckLedger, HoldsUntilAcknowledgedAndCreditsOnlyWhatIsOnItsWay) {
  // Each held copy counts in use_count, as a held delivery ticket keeps its bytes counted.
  auto alive = std::make_shared<int>(0);
  AckLedger<std::shared_ptr<int>> ledger;
  const std::string a = "pty://data/a";
  ledger.sent(a);
  ledger.delivered(a, alive);
  EXPECT_EQ(alive.use_count(), 1) << "nothing is held before flow control is on";

  ledger.enable(true);
  for (int i = 0; i < 3; ++i) {
    ledger.sent(a);
    ledger.delivered(a, alive);
  }
  EXPECT_EQ(ledger.held(a), 3u);
  ledger.ack(a, 2);
  EXPECT_EQ(alive.use_count(), 2);

  // Two on their way, acknowledged before they are known to have arrived, plus surplus: only two count.
  ledger.sent(a);
  ledger.sent(a);
  ledger.ack(a, 1 + 2 + 1000);
  EXPECT_EQ(ledger.held(a), 0u);
  ledger.delivered(a, alive);
  ledger.delivered(a, alive);
  EXPECT_EQ(alive.use_count(), 1);
  ledger.sent(a);
  ledger.delivered(a, alive);
  EXPECT_EQ(ledger.held(a), 1u) << "the surplus was not banked";

  // A delivery that was lost takes its credit with it.
  ledger.sent(a);
  ledger.ack(a, 2);  // frees the held one, and one credit for the one on its way
  ledger.lost(a);
  ledger.sent(a);
  ledger.delivered(a, alive);
  EXPECT_EQ(ledger.held(a), 1u);

  ledger.ack("pty://data/other", 5);
  ledger.enable(false);
  EXPECT_EQ(alive.use_count(), 1) << "turning flow control off gives everything back";
  EXPECT_EQ(ledger.held(a), 0u);
}

TEST(FairBatch, EveryWaitingTerminalGoesInTheNextBatchWithEachKeysOrderKept) {
  // Items are "event name#sequence"; each is 100 bytes.
  struct Case {
    const char* what;
    std::vector<std::string> queue;
    std::size_t limit;
    std::vector<std::string> batch;
    std::vector<std::string> left;
  };
  const std::vector<Case> cases = {
      {"a quiet terminal's echo queued behind a flood goes first time round",
       {"pty://data/a#1", "pty://data/a#2", "pty://data/a#3", "pty://data/a#4", "pty://data/b#1"},
       300,
       {"pty://data/a#1", "pty://data/b#1"},
       {"pty://data/a#2", "pty://data/a#3", "pty://data/a#4"}},
      {"a terminal's exit stays behind its output, other events keep their order",
       {"pty://data/a#1", "korvel://x#1", "pty://exit/a#1", "pty://data/b#1", "korvel://y#1"},
       200,
       {"pty://data/a#1", "korvel://x#1", "pty://data/b#1"},
       {"pty://exit/a#1", "korvel://y#1"}},
      {"one key alone fills the batch to its limit",
       {"pty://data/a#1", "pty://data/a#2", "pty://data/a#3"},
       200,
       {"pty://data/a#1", "pty://data/a#2"},
       {"pty://data/a#3"}},
      {"an item larger than the limit still goes, alone for its key",
       {"pty://data/a#1", "pty://data/a#2"},
       10,
       {"pty://data/a#1"},
       {"pty://data/a#2"}},
  };
  for (const auto& c : cases) {
    std::deque<std::string> queue(c.queue.begin(), c.queue.end());
    auto name = [](const std::string& item) { return std::string_view(item).substr(0, item.find('#')); };
    auto batch = take_fair_batch(
        queue, c.limit, [](const std::string&) { return std::size_t{100}; },
        [&](const std::string& item) { return delivery_key(name(item)); });
    EXPECT_EQ(std::vector<std::string>(batch.begin(), batch.end()), c.batch) << c.what;
    EXPECT_EQ(std::vector<std::string>(queue.begin(), queue.end()), c.left) << c.what;
  }
}

}  // namespace
}  // namespace korvel::wire
