/*
 * Records microphone input into one shared mono float buffer and turns it into a 16 kHz, 16-bit
 * mono WAV image. start_recording asks the backend for the default input, builds a CaptureSink
 * that the audio thread feeds through on_data, and parks the running stream in a process-wide
 * slot. finish_recording takes that stream out and destroys it, waits the settle time, copies the
 * samples and rate, then runs check_recording, resample_to_16k and encode_wav in that order. The
 * command side and the audio thread share the sample buffer, the sample rate and the recording
 * flag through shared pointers, and the sink only ever try-locks the buffer. A finish is accepted
 * only after a start that set started_at.
 */
#include "local_stt/capture.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace korvel::stt {
namespace {

// At most one live input stream in the process.
struct StreamSlot {
  std::mutex mutex;  // guards stream
  std::unique_ptr<InputStream> stream;
};

// A function-local static, built on first use: there is one slot for the whole process however
// many VoiceState objects exist.
StreamSlot& stream_slot() {
  static StreamSlot slot;
  return slot;
}

// Maps each format to roughly [-1, 1): int16 is divided by 32768, and the last branch, used for
// uint16, first moves the midpoint to zero, so 0 gives -1.0 and 32768 gives 0.0.
template <class T>
float to_float(T sample) {
  if constexpr (std::is_same_v<T, float>) {
    return sample;
  } else if constexpr (std::is_same_v<T, std::int16_t>) {
    return static_cast<float>(sample) / 32768.0f;
  } else {
    return (static_cast<float>(sample) - 32768.0f) / 32768.0f;
  }
}

// Averages each frame of `channels` interleaved samples into one mono sample, with zero channels
// treated as one; a stereo frame of 0.5 and -0.5 gives 0.0.
template <class T>
void down_mix(const T* data, std::size_t count, std::uint16_t channels, std::vector<float>& out) {
  const std::size_t step = channels == 0 ? 1 : channels;
  for (std::size_t i = 0; i < count; i += step) {
    const std::size_t end = std::min(count, i + step);
    float sum = 0.0f;
    for (std::size_t k = i; k < end; ++k) sum += to_float(data[k]);
    out.push_back(sum / static_cast<float>(step));
  }
}

// Little-endian writer over a buffer sized in advance.
class LeWriter {
 public:
  explicit LeWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  // Least significant byte first: 0x11223344 is written as 44 33 22 11. There is no bounds check,
  // so the buffer must already hold every byte written.
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out_[pos_++] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void u16(std::uint16_t v) {
    out_[pos_++] = static_cast<std::uint8_t>(v);
    out_[pos_++] = static_cast<std::uint8_t>(v >> 8);
  }
  void tag(std::string_view four) {
    for (char c : four) out_[pos_++] = static_cast<std::uint8_t>(c);
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::size_t pos_ = 0;
};

}  // namespace

// Drops the buffer without waiting when recording is off, when the command side holds the lock, or
// when the limit is already reached.
void CaptureSink::on_data(const void* data, std::size_t count) noexcept {
  if (!recording_->load()) return;
  std::unique_lock lock(samples_->mutex, std::try_to_lock);
  if (!lock.owns_lock()) return;  // the command side holds it; dropping a buffer beats stalling the device
  auto& kept = samples_->data;
  if (kept.size() >= samples_->max_samples) return;
  try {
    switch (format_) {
      case SampleFormat::F32: down_mix(static_cast<const float*>(data), count, channels_, samples_->data); break;
      case SampleFormat::I16:
        down_mix(static_cast<const std::int16_t*>(data), count, channels_, samples_->data);
        break;
      case SampleFormat::U16:
        down_mix(static_cast<const std::uint16_t*>(data), count, channels_, samples_->data);
        break;
      // Nothing is appended; start_recording refuses this format before any sink is built.
      case SampleFormat::Other: break;
    }
    // One call can overshoot the limit and is trimmed back: with a limit of 10, a size of 8 and 4
    // new samples, 12 becomes 10.
    if (kept.size() > samples_->max_samples) kept.resize(samples_->max_samples);
  } catch (...) {
    // Out of memory on the audio thread: the buffer is lost, the recording goes on.
  }
}

void CaptureSink::on_error(std::string_view description) noexcept {
  std::string line = std::string(kStreamError) + std::string(description) + "\n";
  // A single write call to standard error, so the line is not split by other writes from this
  // call; its result is ignored.
  [[maybe_unused]] auto n = ::write(STDERR_FILENO, line.data(), line.size());
}

VoiceState::VoiceState(std::shared_ptr<AudioBackend> audio) : backend(std::move(audio)) {}

// Starting twice is a no-op success while started_at is set. If the flag is already on but
// started_at is not, only the start time is set and the running stream is kept.
Result<void> start_recording(VoiceState& state) {
  StreamSlot& slot = stream_slot();
  std::lock_guard started_lock(state.started_at_mutex);
  if (state.started_at) return {};
  std::lock_guard capture_lock(state.capture_mutex);
  if (state.recording->load()) {
    state.started_at = std::chrono::steady_clock::now();
    return {};
  }
  {
    std::lock_guard lock(state.samples->mutex);
    state.samples->data.clear();
  }
  if (!state.backend->has_default_input()) return fail(std::string(kNoInputDevice));
  auto config = state.backend->default_input_config();
  if (!config) return fail(std::string(kInputConfigFailed) + config.error());
  {
    std::lock_guard lock(state.sample_rate->mutex);
    state.sample_rate->hz = config->sample_rate;
  }
  // The flag goes on before the stream exists so the first buffer is kept; idle_with turns it off
  // again on every failure that follows.
  state.recording->store(true);
  auto idle_with = [&](std::string text) {
    state.recording->store(false);
    return fail(std::move(text));
  };
  if (config->format == SampleFormat::Other) return idle_with(std::string(kUnsupportedFormat));
  auto sink = std::make_shared<CaptureSink>(state.samples, state.recording, config->channels, config->format);
  auto stream = state.backend->build_input_stream(*config, std::move(sink));
  if (!stream) return idle_with(std::string(kBuildStreamFailed) + stream.error());
  if (auto started = (*stream)->start(); !started) {
    stream->reset();
    return idle_with(std::string(kStartStreamFailed) + started.error());
  }
  // The old stream is swapped out under the slot lock but destroyed after it is released, so its
  // teardown never runs while the lock is held.
  std::unique_ptr<InputStream> previous;
  {
    std::lock_guard lock(slot.mutex);
    previous = std::exchange(slot.stream, std::move(*stream));
  }
  previous.reset();
  // Set only once the stream runs, so any failed start leaves finish_recording answering
  // kNotRecording.
  state.started_at = std::chrono::steady_clock::now();
  return {};
}

// Needs at least 0.3 s of audio: at 48 kHz that is 14400 samples. A zero rate counts as too short,
// and a root mean square below 0.0001 counts as no speech.
Result<void> check_recording(std::span<const float> samples, std::uint32_t rate) {
  const std::size_t n = samples.size();
  if (n == 0) return fail(std::string(kNoAudio));
  if (rate == 0 || static_cast<float>(n) / static_cast<float>(rate) < 0.3f) return fail(std::string(kTooShort));
  float sum = 0.0f;
  for (float x : samples) sum += x * x;
  if (std::sqrt(sum / static_cast<float>(n)) < 0.0001f) return fail(std::string(kNoSpeech));
  return {};
}

// Linear interpolation between neighbouring input samples. At 48000 Hz, k is 1/3, so 48000 samples
// become 16000 and output j reads position 3j; a position at the last sample repeats that sample.
std::vector<float> resample_to_16k(std::span<const float> x, std::uint32_t rate) {
  if (rate == 16000) return {x.begin(), x.end()};
  const std::size_t n = x.size();
  const float k = 16000.0f / static_cast<float>(rate);
  const auto m = static_cast<std::size_t>(static_cast<float>(n) * k);
  std::vector<float> out;
  out.reserve(m);
  for (std::size_t j = 0; j < m; ++j) {
    const float p = static_cast<float>(j) / k;
    const auto i = static_cast<std::size_t>(p);
    const float f = p - static_cast<float>(i);
    if (i + 1 < n) {
      out.push_back((1.0f - f) * x[i] + f * x[i + 1]);
    } else {
      out.push_back(x[std::min(i, n - 1)]);
    }
  }
  return out;
}

// A 44-byte header for mono PCM: 16000 Hz, a byte rate of 32000 (16000 times 2 bytes), a block of
// 2 bytes, 16 bits per sample, and a RIFF size of 36 plus the data bytes.
std::vector<std::uint8_t> encode_wav(std::span<const float> samples) {
  const auto data_size = static_cast<std::uint32_t>(samples.size() * 2);
  std::vector<std::uint8_t> out(44 + std::size_t{data_size});
  LeWriter w(out);
  w.tag("RIFF");
  w.u32(36 + data_size);
  w.tag("WAVE");
  w.tag("fmt ");
  w.u32(16);
  w.u16(1);
  w.u16(1);
  w.u32(16000);
  w.u32(32000);
  w.u16(2);
  w.u16(16);
  w.tag("data");
  w.u32(data_size);
  for (float x : samples) {
    // NaN from a misbehaving device would make the cast undefined; it is written as silence.
    const float scaled = std::isnan(x) ? 0.0f : std::clamp(x * 32767.0f, -32768.0f, 32767.0f);
    w.u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(scaled)));
  }
  return out;
}

Result<std::vector<std::uint8_t>> finish_recording(VoiceState& state) {
  std::lock_guard started_lock(state.started_at_mutex);
  // started_at is cleared first, so a second finish, or one with no start, fails at once.
  if (!std::exchange(state.started_at, std::nullopt)) return fail(std::string(kNotRecording));
  std::lock_guard capture_lock(state.capture_mutex);
  state.recording->store(false);
  std::unique_ptr<InputStream> stream;
  {
    StreamSlot& slot = stream_slot();
    std::lock_guard lock(slot.mutex);
    stream = std::move(slot.stream);
  }
  stream.reset();
  // Both locks are still held while sleeping, so a concurrent start waits until this finish is
  // done.
  std::this_thread::sleep_for(state.settle);
  std::vector<float> samples;
  {
    std::lock_guard lock(state.samples->mutex);
    // A copy: the buffer itself stays filled until the next start clears it.
    samples = state.samples->data;
  }
  std::uint32_t rate = 0;
  {
    std::lock_guard lock(state.sample_rate->mutex);
    rate = state.sample_rate->hz;
  }
  if (auto ok = check_recording(samples, rate); !ok) return fail(ok.error());
  return encode_wav(resample_to_16k(samples, rate));
}

}  // namespace korvel::stt
