// Engine and model search, and runs of a stand-in engine that honours whisper-cli's argument list.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>

#include "bridge/dispatcher.hpp"
#include "local_stt/commands.hpp"
#include "local_stt/whisper.hpp"
#include "voice_support.hpp"

namespace korvel {
namespace {

using namespace korvel::stt;
using testing::read_file;
using testing::VoiceHome;
using testing::write_file;

// Checks the argument list, reads the WAV, then acts as FAKE_MODE says. Records its arguments in FAKE_LOG.
constexpr const char* kStandIn = R"SH(#!/bin/sh
PATH=/usr/bin:/bin
[ "$#" = 10 ] && [ "$1" = -m ] && [ "$3" = -f ] && [ "$5" = -otxt ] && [ "$6" = -of ] && [ "$8" = -nt ] \
  && [ "$9" = -t ] && [ "$4" = "$7.wav" ] || { echo "bad arguments: $*" >&2; exit 2; }
[ "$(head -c 4 "$4")" = RIFF ] || { echo "not a WAV file" >&2; exit 3; }
[ -f "$2" ] || { echo "no model" >&2; exit 4; }
printf '%s\n' "$@" > "$FAKE_LOG"
case "$FAKE_MODE" in
  file) printf "$FAKE_TEXT" > "$7.txt" ;;
  stdout) printf "$FAKE_TEXT" ;;
  fail) echo "  failed to load model  " >&2; exit 1 ;;
  fail-with-stdout) echo "whisper_init: loading"; echo "bad magic" >&2; exit 1 ;;
  flood) head -c 3000000 /dev/zero | tr '\0' o; head -c 3000000 /dev/zero | tr '\0' e >&2; printf ok > "$7.txt" ;;
  stdin) cat > "$7.txt" ; echo -n " end" >> "$7.txt" ;;
  killed) kill -9 $$ ;;
esac
)SH";

// Writes the script and sets mode 0755 so it can be executed; creating the parent folder first
// lets callers pass paths inside folders that don't exist yet.
void make_program(const fs::path& p, const std::string& text = kStandIn) {
  fs::create_directories(p.parent_path());
  write_file(p, text);
  ::chmod(p.c_str(), 0755);
}

// Creates a small model file; the script in kStandIn only checks that the model is a regular file,
// so its content does not matter here.
void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  write_file(p, "ggml");
}

// A WAV of 16000 samples of 0.25; the script in kStandIn refuses input whose first four bytes are
// not RIFF, so runs given this pass that check.
std::vector<std::uint8_t> some_wav() { return encode_wav(std::vector<float>(16000, 0.25f)); }

// Shows the search order as the assertions trace it: KORVEL_WHISPER_BIN when it names an existing
// file, then whisper-cli under stt_root()/bin, which beats both the Desktop folder and the PATH,
// and on the PATH a whisper-cli in any entry beats main in an earlier one.
TEST(VoiceEngineSearch, FindsTheEngineInOrder) {
  VoiceHome h;
  const fs::path named = h.home.path() / "tools/my-whisper";
  const fs::path installed = h.stt_root() / "bin/whisper-cli";
  const fs::path path_a = h.home.path() / "pa", path_b = h.home.path() / "pb";
  EXPECT_EQ(find_engine(), std::nullopt);

  make_program(path_a / "main");
  h.env.set("PATH", path_a.string() + ":" + path_b.string());
  EXPECT_EQ(find_engine(), path_a / "main");
  // A whisper-cli anywhere on the PATH wins over main earlier on it.
  make_program(path_b / "whisper-cli");
  EXPECT_EQ(find_engine(), path_b / "whisper-cli");

  make_program(installed);
  EXPECT_EQ(find_engine(), installed);
  const fs::path desktop = h.home.path() / "Desktop/KV whisper/kv-whisper/stt/whisper-cli";
  make_program(desktop);
  EXPECT_EQ(find_engine(), installed);  // the data folder comes before the Desktop folder

  h.env.set("KORVEL_WHISPER_BIN", (h.home.path() / "missing").string());
  EXPECT_EQ(find_engine(), installed);
  h.env.set("KORVEL_WHISPER_BIN", h.home.path().string());  // a folder is no engine
  EXPECT_EQ(find_engine(), installed);
  make_program(named);
  h.env.set("KORVEL_WHISPER_BIN", named.string());
  EXPECT_EQ(find_engine(), named);

  h.env.set("PATH", std::nullopt);
  h.env.set("KORVEL_WHISPER_BIN", std::nullopt);
  fs::remove(installed);
  fs::remove(desktop);
  EXPECT_EQ(find_engine(), std::nullopt);
}

// Within one folder a tiny model beats base.en; stt/models of the Desktop root beats its models
// folder, stt_root() beats the Desktop root, and KORVEL_WHISPER_MODEL wins only while it names an
// existing file, falling back to the ordinary search when it doesn't.
TEST(VoiceEngineSearch, PrefersSmallModelsAndEarlierRoots) {
  VoiceHome h;
  EXPECT_EQ(find_model(), std::nullopt);
  const fs::path desktop = h.home.path() / "Desktop/KV whisper/kv-whisper";
  touch(desktop / "models/ggml-base.en.bin");
  touch(desktop / "models/ggml-tiny.bin");
  EXPECT_EQ(find_model(), desktop / "models/ggml-tiny.bin");
  touch(desktop / "stt/models/ggml-base.bin");  // an earlier folder of the same root
  EXPECT_EQ(find_model(), desktop / "stt/models/ggml-base.bin");
  touch(h.stt_root() / "models/ggml-base.bin");  // an earlier root
  EXPECT_EQ(find_model(), h.stt_root() / "models/ggml-base.bin");
  touch(h.home.path() / "m.bin");
  h.env.set("KORVEL_WHISPER_MODEL", (h.home.path() / "m.bin").string());
  EXPECT_EQ(find_model(), h.home.path() / "m.bin");
  h.env.set("KORVEL_WHISPER_MODEL", (h.home.path() / "gone.bin").string());
  EXPECT_EQ(find_model(), h.stt_root() / "models/ggml-base.bin");
}

// Exactly one of expected and error is set in each row, and the loop picks its check by whether
// error is null.
struct RunCase {
  const char* mode;
  const char* text;
  const char* expected;  // the transcript
  const char* error;     // or the error
};

TEST(VoiceTranscribe, RunsTheEngineAndCleansItsAnswer) {
  VoiceHome h;
  const fs::path engine = h.home.path() / "bin/whisper-cli";
  const fs::path model = h.home.path() / "ggml-tiny.bin";
  make_program(engine);
  touch(model);
  h.env.set("FAKE_LOG", (h.home.path() / "args").string());
  // FAKE_TEXT goes through the script's printf, so the doubled backslashes reach it as \r and \n
  // escapes and become real line breaks; cleaning trims the text and joins lines and runs of
  // blanks with single spaces, so the first row yields "Hello there. second line", and text of
  // only blanks counts as no speech. In stdout mode no .txt is written and the answer comes from
  // standard output; in stdin mode cat gets no input, so only " end" is written and trimmed to
  // "end".
  const RunCase cases[] = {
      {"file", "  Hello there.  \\r\\n\\r\\n\\n   second line \\r\\n", "Hello there. second line", nullptr},
      {"file", " \\r\\n\\n  \\n", nullptr, "No speech was transcribed"},
      {"stdout", "printed\\n  words\\n", "printed words", nullptr},
      {"fail", "", nullptr, "Local Whisper exited with exit code: 1. failed to load model"},
      {"fail-with-stdout", "", nullptr,
       "Local Whisper exited with exit code: 1. bad magic\nSee stdout for details."},
      {"killed", "", nullptr, "Local Whisper exited with exit code: 137. "},
      {"flood", "", "ok", nullptr},
      {"stdin", "", "end", nullptr},
  };
  // Every run, failed or not, must leave h.tmp empty; the flood row writes about 3 MB to each of
  // stdout and stderr before its .txt, so the run must not stall while both streams fill.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    h.env.set("FAKE_MODE", c.mode);
    h.env.set("FAKE_TEXT", c.text);
    auto text = transcribe_wav(engine, model, some_wav());
    // An error reads "Local Whisper exited with ", the exit_status_text, ". " and the trimmed
    // stderr; when the engine also printed to stdout, a line "See stdout for details." follows.
    if (c.error) {
      ASSERT_FALSE(text) << *text;
      EXPECT_EQ(text.error(), c.error);
    } else {
      ASSERT_TRUE(text) << text.error();
      EXPECT_EQ(*text, c.expected);
    }
    EXPECT_TRUE(fs::is_empty(h.tmp)) << "temporary files left behind";
  }

  // The exact argument list, with the base in a fresh private korvel-stt-<uuid> folder.
  std::istringstream log(read_file(h.home.path() / "args"));
  std::vector<std::string> args;
  for (std::string line; std::getline(log, line);) args.push_back(line);
  // Ten lines because the script logs only after its own ten-argument check passes; the log holds
  // the last row's run, since every mode writes it before acting.
  ASSERT_EQ(args.size(), 10u);
  EXPECT_EQ(args[1], model.string());
  // Index 6 follows -of; the script also required the WAV at index 3 to be this base plus .wav,
  // and its .txt answer is written beside it.
  const fs::path base = args[6];
  EXPECT_EQ(base.filename(), "speech");
  EXPECT_EQ(base.parent_path().parent_path(), h.tmp);
  const std::string folder = base.parent_path().filename().string();
  EXPECT_TRUE(folder.starts_with("korvel-stt-"));
  // Eleven characters of korvel-stt- plus 36 for a UUID written as 8-4-4-4-12 hex digits with
  // hyphens.
  EXPECT_EQ(folder.size(), 11u + 36u);
  // Offset 14 into the UUID (8 + 1 + 4 + 1) is the first digit of its third group, the one that
  // carries the version.
  EXPECT_EQ(folder[11 + 14], '4');  // a version 4 UUID
  EXPECT_EQ(args[9], std::to_string(engine_threads()));
}

// The working files live in a folder only this user can enter, in the runtime folder when there is one, and
// the engine's answer is never read through a link.
TEST(VoiceTranscribe, KeepsWorkingFilesPrivate) {
  VoiceHome h;
  const fs::path runtime = h.home.path() / "run";
  fs::create_directories(runtime);
  h.env.set("XDG_RUNTIME_DIR", runtime.string());
  const fs::path model = h.home.path() / "m.bin";
  touch(model);
  const fs::path seen = h.home.path() / "seen";
  const fs::path engine = h.home.path() / "engine";
  // The engine records the mode and path of the folder holding its base, then answers through the
  // .txt file.
  make_program(engine, "#!/bin/sh\nd=$(/usr/bin/dirname \"$7\")\n/usr/bin/stat -c '%a %n' \"$d\" > " + seen.string() +
                           "\necho words > \"$7.txt\"\n");
  auto text = transcribe_wav(engine, model, some_wav());
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "words");
  const std::string line = read_file(seen);
  // Mode 700 and a korvel-stt- folder directly inside XDG_RUNTIME_DIR, which the next line checks
  // is emptied afterwards.
  EXPECT_TRUE(line.starts_with("700 " + (runtime / "korvel-stt-").string())) << line;
  EXPECT_TRUE(fs::is_empty(runtime)) << "working folder left behind";

  const fs::path secret = h.home.path() / "secret";
  write_file(secret, "private notes");
  const fs::path linking = h.home.path() / "linking";
  // The engine makes its .txt answer a symbolic link to another file; the run must fail with the
  // link error instead of returning that file's content, and still clean up.
  make_program(linking, "#!/bin/sh\n/usr/bin/ln -s " + secret.string() + " \"$7.txt\"\n");
  auto linked = transcribe_wav(linking, model, some_wav());
  ASSERT_FALSE(linked) << *linked;
  EXPECT_EQ(linked.error(), "Failed to read transcription output: Too many levels of symbolic links (os error 40)");
  EXPECT_TRUE(fs::is_empty(runtime));
}

TEST(VoiceTranscribe, ReportsFailuresToStartOrRead) {
  VoiceHome h;
  const fs::path model = h.home.path() / "m.bin";
  touch(model);
  // Starting a program that doesn't exist is reported with the OS error, and the working files are
  // removed although no engine ran.
  auto missing = transcribe_wav(h.home.path() / "nope", model, some_wav());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Failed to run local Whisper: No such file or directory (os error 2)");
  EXPECT_TRUE(fs::is_empty(h.tmp));

  const fs::path bad_utf8 = h.home.path() / "bad";
  // The engine writes bytes that aren't valid UTF-8 to its .txt, and reading them fails instead of
  // returning mangled text.
  make_program(bad_utf8, "#!/bin/sh\nprintf 'caf\\351' > \"$7.txt\"\n");
  auto bad = transcribe_wav(bad_utf8, model, some_wav());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Failed to read transcription output: stream did not contain valid UTF-8");
  EXPECT_TRUE(fs::is_empty(h.tmp));

  // With TMPDIR pointing at a missing folder, writing the audio fails first, so the bad_utf8
  // engine's own error is never reached.
  h.env.set("TMPDIR", (h.home.path() / "no-such-dir").string());
  auto unwritable = transcribe_wav(bad_utf8, model, some_wav());
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(unwritable.error(), "Failed to write temp audio: No such file or directory (os error 2)");
}

TEST(VoiceTranscribe, FormatsExitStatuses) {
  EXPECT_EQ(exit_status_text(1), "exit code: 1");
  EXPECT_EQ(exit_status_text(0x7fffffffu), "exit code: 2147483647");
  // As these two cases show, 2147483647 prints in decimal while 0xC0000005 prints in lowercase
  // hex.
  EXPECT_EQ(exit_status_text(0xC0000005u), "exit code: 0xc0000005");
}

// Each failed voice_stop_and_transcribe must still end the recording, since record_one_second
// asserts that the next start succeeds; a stop with nothing recording answers "Not recording".
TEST(VoiceTranscribe, StopAndTranscribeOverTheBridge) {
  VoiceHome h;
  auto backend = std::make_shared<testing::FakeBackend>();
  auto state = std::make_shared<VoiceState>(backend);
  auto table = std::make_shared<CommandTable>();
  add_voice_commands(*table, state);
  Dispatcher dispatcher(table);
  // ASSERT_TRUE inside this lambda returns only from the lambda, so a failed start is reported but
  // the test goes on.
  auto record_one_second = [&] {
    ASSERT_TRUE(dispatcher.call("voice_start_recording")) << "start";
    std::vector<float> stereo;
    // Each sample is inserted twice, giving 48000 two-channel frames handed to the backend's sink
    // in one call.
    for (int i = 0; i < 48000; ++i) stereo.insert(stereo.end(), 2, 0.3f * std::sin(i * 0.03f));
    backend->sink->on_data(stereo.data(), stereo.size());
  };

  record_one_second();
  EXPECT_EQ(dispatcher.call("voice_stop_and_transcribe").error(),
            "Local Whisper engine not found. Set KORVEL_WHISPER_BIN to whisper-cli.exe.");
  make_program(h.stt_root() / "bin/whisper-cli");
  record_one_second();
  EXPECT_EQ(dispatcher.call("voice_stop_and_transcribe").error(),
            "Local Whisper model not found. Set KORVEL_WHISPER_MODEL to a ggml tiny/base model.");
  // A model named ggml-tiny.en-q5_1.bin in stt_root()/models is accepted, and the engine's
  // trailing line break is trimmed from the answer.
  touch(h.stt_root() / "models/ggml-tiny.en-q5_1.bin");
  h.env.set("FAKE_LOG", (h.home.path() / "args").string());
  h.env.set("FAKE_MODE", "file");
  h.env.set("FAKE_TEXT", "hello world\\n");
  record_one_second();
  auto answer = dispatcher.call("voice_stop_and_transcribe");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, json("hello world"));
  EXPECT_EQ(dispatcher.call("voice_stop_and_transcribe").error(), "Not recording");
}

}  // namespace
}  // namespace korvel
