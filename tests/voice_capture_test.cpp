// Capture on fed samples: down-mix, thresholds, resampling, the WAV image and the recorder's states.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "bridge/dispatcher.hpp"
#include "local_stt/commands.hpp"
#include "voice_support.hpp"

namespace korvel {
namespace {

using namespace korvel::stt;
using testing::FakeBackend;

// Copies the captured samples under the same mutex the capture callback uses.
std::vector<float> recorded(VoiceState& state) {
  std::lock_guard lock(state.samples->mutex);
  return state.samples->data;
}

// Reads the i-th 16-bit sample after the 44-byte WAV header, in host byte order.
std::int16_t wav_sample(const std::vector<std::uint8_t>& wav, std::size_t i) {
  std::int16_t v;
  std::memcpy(&v, wav.data() + 44 + 2 * i, 2);
  return v;
}

// This builds a sine that steps 0.05 radians per sample, about 126 samples per cycle, scaled so
// its peaks stay within ±amplitude.
std::vector<float> tone(std::size_t n, float amplitude = 0.5f) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = amplitude * std::sin(static_cast<float>(i) * 0.05f);
  return out;
}

// Each case gets a fresh backend and VoiceState, so captured samples, build counts and live stream
// counts never carry over between cases.
struct Recorder {
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  VoiceState state{backend};
  Recorder() { state.settle = std::chrono::milliseconds(0); }
};

TEST(VoiceCapture, DownMixesEachFormatToMono) {
  {
    SCOPED_TRACE("stereo float: each pair becomes its average, a short last frame is divided by the count");
    Recorder r;
    ASSERT_TRUE(start_recording(r.state));
    // The five floats form three frames. (0.5+0.25)/2 = 0.375 and (-1+1)/2 = 0. The lone 0.5 is
    // still divided by the two channels, giving 0.25.
    const float data[] = {0.5f, 0.25f, -1.0f, 1.0f, 0.5f};
    r.backend->sink->on_data(data, 5);
    EXPECT_EQ(recorded(r.state), (std::vector<float>{0.375f, 0.0f, 0.25f}));
  }
  {
    SCOPED_TRACE("signed 16-bit mono");
    Recorder r;
    r.backend->config = {1, 16000, SampleFormat::I16};
    ASSERT_TRUE(start_recording(r.state));
    // Signed samples are divided by 32768, so -32768 becomes -1 and 16384 becomes 0.5.
    const std::int16_t data[] = {-32768, 16384, 0};
    r.backend->sink->on_data(data, 3);
    EXPECT_EQ(recorded(r.state), (std::vector<float>{-1.0f, 0.5f, 0.0f}));
  }
  {
    SCOPED_TRACE("unsigned 16-bit mono");
    Recorder r;
    r.backend->config = {1, 16000, SampleFormat::U16};
    ASSERT_TRUE(start_recording(r.state));
    // Unsigned samples are centred on 32768 first, so 0 becomes -1 and (49152-32768)/32768 = 0.5.
    const std::uint16_t data[] = {32768, 0, 49152};
    r.backend->sink->on_data(data, 3);
    EXPECT_EQ(recorded(r.state), (std::vector<float>{0.0f, -1.0f, 0.5f}));
  }
}

TEST(VoiceCapture, ARecordingKeepsAtMostItsLimit) {
  // At 2 bytes per sample plus the 44-byte header, even the longest recording must fit the 32-bit
  // size fields of the RIFF header.
  EXPECT_LE(kMaxRecordingSamples * 2 + 44, std::size_t{0xFFFFFFFF});  // the WAV sizes cannot wrap
  Recorder r;
  r.backend->config = {1, 16000, SampleFormat::F32};
  ASSERT_TRUE(start_recording(r.state));
  // The limit is lowered after the start. Of the nine samples fed, the first buffer's three plus
  // one of the next are kept, and everything after is dropped.
  r.state.samples->max_samples = 4;
  const float data[] = {0.1f, 0.2f, 0.3f};
  r.backend->sink->on_data(data, 3);
  r.backend->sink->on_data(data, 3);
  r.backend->sink->on_data(data, 3);
  EXPECT_EQ(recorded(r.state), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.1f}));
}

TEST(VoiceCapture, TheAudioThreadNeverWaitsAndKeepsNothingWhenStopped) {
  Recorder r;
  ASSERT_TRUE(start_recording(r.state));
  const float data[] = {0.5f, 0.5f};
  {
    // While this lock is held the callback cannot take the samples mutex. The empty result
    // afterwards shows the buffer was dropped rather than waited for.
    std::lock_guard busy(r.state.samples->mutex);
    r.backend->sink->on_data(data, 2);  // would deadlock if the callback waited
  }
  EXPECT_TRUE(recorded(r.state).empty());
  // With the recording flag cleared, samples that still arrive are discarded.
  r.state.recording->store(false);
  r.backend->sink->on_data(data, 2);
  EXPECT_TRUE(recorded(r.state).empty());
}

TEST(VoiceCapture, ChecksLengthAndLoudness) {
  struct Case {
    std::size_t n;
    std::uint32_t rate;
    float amplitude;
    const char* error;  // null: accepted
  } cases[] = {
      {0, 48000, 0.5f, "No audio recorded"},
      {14399, 48000, 0.5f, "Recording too short"},
      {14400, 48000, 0.5f, nullptr},
      {48000, 48000, 0.0f, "No speech detected"},
      {16000, 16000, 0.00005f, "No speech detected"},
  };
  // At 48 kHz, 14400 samples (0.3 s) is the shortest length accepted and 14399 is refused. The two
  // quiet cases fail the loudness check: one is all zero, the other a constant 0.00005.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.n << " samples at " << c.rate);
    std::vector<float> x = tone(c.n, c.amplitude);
    // Amplitudes below 0.001 are written as a flat level instead of a tone, so the check sees a
    // constant signal.
    if (c.amplitude < 0.001f) std::fill(x.begin(), x.end(), c.amplitude);
    auto ok = check_recording(x, c.rate);
    if (c.error) {
      ASSERT_FALSE(ok);
      EXPECT_EQ(ok.error(), c.error);
    } else {
      EXPECT_TRUE(ok) << ok.error();
    }
  }
}

TEST(VoiceCapture, ResamplesLinearlyTo16k) {
  // 48000 samples at 48 kHz and 44100 at 44.1 kHz are both one second, so each comes out as 16000
  // samples. Input already at 16 kHz is returned unchanged.
  EXPECT_EQ(resample_to_16k(tone(48000), 48000).size(), 16000u);
  EXPECT_EQ(resample_to_16k(tone(44100), 44100).size(), 16000u);
  const std::vector<float> same = tone(20000);
  EXPECT_EQ(resample_to_16k(same, 16000), same);
  // 8 kHz doubles: every second output lies halfway between its neighbours; the last repeats.
  const std::vector<float> up = resample_to_16k(std::vector<float>{0.0f, 1.0f, -1.0f}, 8000);
  EXPECT_EQ(up, (std::vector<float>{0.0f, 0.5f, 1.0f, 0.0f, -1.0f, -1.0f}));
}

TEST(VoiceCapture, EncodesTheExactWavImage) {
  // 1.5 and -1.5 fall outside the range and are clamped, to 32767 and -32768. Yet -1.0 gives
  // -32767, so scaling uses 32767 while clamping uses the full int16 range. 0.5 gives 16383
  // because 16383.5 loses its fraction.
  const std::vector<float> x = {1.5f, -1.5f, -1.0f, 0.5f, 0.0f};
  const std::vector<std::uint8_t> wav = encode_wav(x);
  // The RIFF size 46 is 36 plus the 10 data bytes. The header describes PCM format 1, one channel,
  // 16000 Hz (0x3E80), a byte rate of 32000 (0x7D00), block align 2 and 16 bits, with a data size
  // of 10 for five samples.
  const std::uint8_t header[44] = {'R', 'I', 'F', 'F', 46, 0, 0, 0,  'W', 'A', 'V', 'E', 'f', 'm', 't',
                                   ' ', 16,  0,   0,   0,  1, 0, 1,  0,   0x80, 0x3E, 0, 0, 0, 0x7D,
                                   0,   0,   2,   0,   16, 0, 'd', 'a', 't', 'a', 10,   0, 0, 0};
  ASSERT_EQ(wav.size(), 44u + 10u);
  EXPECT_EQ(std::memcmp(wav.data(), header, 44), 0);
  EXPECT_EQ(wav_sample(wav, 0), 32767);
  EXPECT_EQ(wav_sample(wav, 1), -32768);
  EXPECT_EQ(wav_sample(wav, 2), -32767);
  EXPECT_EQ(wav_sample(wav, 3), 16383);
  EXPECT_EQ(wav_sample(wav, 4), 0);
}

TEST(VoiceCapture, RecordsThroughTheStatesOfTheRecorder) {
  Recorder r;
  for (int i = 0; i < 2; ++i) {
    auto idle = finish_recording(r.state);
    ASSERT_FALSE(idle);
    EXPECT_EQ(idle.error(), "Not recording");
  }
  ASSERT_TRUE(start_recording(r.state));
  std::vector<float> stereo;
  // Each tone value is duplicated into a left/right pair, so each buffer carries 24000 stereo
  // frames that down-mix to 24000 mono samples.
  for (float v : tone(24000)) stereo.insert(stereo.end(), {v, v});
  r.backend->sink->on_data(stereo.data(), stereo.size());
  // A second start neither reopens the device nor drops what was captured.
  ASSERT_TRUE(start_recording(r.state));
  EXPECT_EQ(r.backend->builds, 1);
  r.backend->sink->on_data(stereo.data(), stereo.size());
  // Two buffers of 24000 frames, one on each side of the second start, give 48000 samples: one
  // second at 48 kHz.
  EXPECT_EQ(recorded(r.state).size(), 48000u);

  auto wav = finish_recording(r.state);
  ASSERT_TRUE(wav) << wav.error();
  // One second resampled to 16 kHz is 16000 samples of 2 bytes each, after the 44-byte header.
  EXPECT_EQ(wav->size(), 44u + 2u * 16000u);
  EXPECT_EQ(*r.backend->live_streams, 0);  // finishing drops the stream
  EXPECT_FALSE(r.state.recording->load());
  auto again = finish_recording(r.state);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "Not recording");

  // A too-short recording still leaves the recorder idle and ready for the next start.
  ASSERT_TRUE(start_recording(r.state));
  EXPECT_TRUE(recorded(r.state).empty());
  auto short_one = finish_recording(r.state);
  ASSERT_FALSE(short_one);
  EXPECT_EQ(short_one.error(), "No audio recorded");
  EXPECT_EQ(*r.backend->live_streams, 0);
  ASSERT_TRUE(start_recording(r.state));
  // The count is 3 because three starts opened the device: the first, the one before the empty
  // recording, and this one. The repeated start did not build a stream.
  EXPECT_EQ(r.backend->builds, 3);
}

TEST(VoiceCapture, FailedStartsLeaveTheRecorderIdle) {
  struct Case {
    const char* name;
    void (*setup)(FakeBackend&);
    const char* error;
  } cases[] = {
      {"no device", [](FakeBackend& b) { b.device = false; }, "No input device available"},
      {"no config", [](FakeBackend& b) { b.config_error = "busy"; }, "Failed to get input config: busy"},
      {"format", [](FakeBackend& b) { b.config.format = SampleFormat::Other; }, "Unsupported input sample format"},
      {"build", [](FakeBackend& b) { b.build_error = "bad rate"; }, "Failed to build input stream: bad rate"},
      {"start", [](FakeBackend& b) { b.start_error = "gone"; }, "Failed to start input stream: gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder r;
    c.setup(*r.backend);
    auto started = start_recording(r.state);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), c.error);
    EXPECT_FALSE(r.state.recording->load());
    EXPECT_EQ(*r.backend->live_streams, 0);
    // finish_recording reports Not recording here, showing that the failed start left the recorder
    // idle.
    EXPECT_EQ(finish_recording(r.state).error(), "Not recording");
    // The next start opens the device again.
    *r.backend = FakeBackend{};
    EXPECT_TRUE(start_recording(r.state));
    EXPECT_EQ(r.backend->builds, 1);
  }
}

TEST(VoiceCapture, WithoutSoundHardwareTheStartAnswersNoDevice) {
  testing::TempHome home;
  // add_voice_commands gets no VoiceState here, unlike the other tests, so the outcome depends on
  // whether this machine has an input device.
  auto table = std::make_shared<CommandTable>();
  add_voice_commands(*table);
  Dispatcher dispatcher(table);
  auto answer = dispatcher.call("voice_start_recording");
  // If a device exists, the recording is stopped before skipping, so no stream stays open.
  if (answer) {
    dispatcher.call("voice_stop_and_transcribe");
    GTEST_SKIP() << "this machine has an input device";
  }
  EXPECT_EQ(answer.error(), "No input device available");
  EXPECT_EQ(dispatcher.call("voice_stop_and_transcribe").error(), "Not recording");
}

}  // namespace
}  // namespace korvel
