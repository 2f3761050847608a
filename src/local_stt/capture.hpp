#pragma once
// Microphone capture for dictation: a mono float recording in memory, finished into a 16 kHz WAV image.
// The audio device sits behind `AudioBackend`, so everything after the device runs on samples fed in tests.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace korvel::stt {

inline constexpr std::string_view kNoInputDevice = "No input device available";
inline constexpr std::string_view kInputConfigFailed = "Failed to get input config: ";
inline constexpr std::string_view kUnsupportedFormat = "Unsupported input sample format";
inline constexpr std::string_view kBuildStreamFailed = "Failed to build input stream: ";
inline constexpr std::string_view kStartStreamFailed = "Failed to start input stream: ";
inline constexpr std::string_view kStreamError = "Audio stream error: ";
inline constexpr std::string_view kNotRecording = "Not recording";
inline constexpr std::string_view kNoAudio = "No audio recorded";
inline constexpr std::string_view kTooShort = "Recording too short";
inline constexpr std::string_view kNoSpeech = "No speech detected";

enum class SampleFormat { F32, I16, U16, Other };

struct InputConfig {
  std::uint16_t channels = 1;
  std::uint32_t sample_rate = 0;
  SampleFormat format = SampleFormat::F32;
};

// About 22 minutes at 48 kHz, 256 MiB of samples: a recording left running must neither take the machine's
// memory nor outgrow the 32-bit sizes of a WAV file. What comes after is dropped.
inline constexpr std::size_t kMaxRecordingSamples = std::size_t{64} << 20;

struct SampleBuffer {
  std::mutex mutex;  // guards data; the audio thread only ever try-locks it
  std::vector<float> data;
  std::size_t max_samples = kMaxRecordingSamples;
};

struct SampleRate {
  std::mutex mutex;  // guards hz
  std::uint32_t hz = 0;
};

// What the audio thread holds: its own copies of the shared handles. Never blocks, never throws.
class CaptureSink {
 public:
  CaptureSink(std::shared_ptr<SampleBuffer> samples, std::shared_ptr<std::atomic<bool>> recording,
              std::uint16_t channels, SampleFormat format)
      : samples_(std::move(samples)), recording_(std::move(recording)), channels_(channels), format_(format) {}

  // `data` holds `count` interleaved samples of the sink's format.
  void on_data(const void* data, std::size_t count) noexcept;
  // Reported on standard error; the recording goes on.
  void on_error(std::string_view description) noexcept;

  std::uint16_t channels() const { return channels_; }
  SampleFormat format() const { return format_; }

 private:
  std::shared_ptr<SampleBuffer> samples_;
  std::shared_ptr<std::atomic<bool>> recording_;
  std::uint16_t channels_;
  SampleFormat format_;
};

// A running input stream; destroying it stops the capture and ends the library's capture thread.
class InputStream {
 public:
  virtual ~InputStream() = default;
  virtual Result<void> start() = 0;
};

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  virtual bool has_default_input() = 0;
  virtual Result<InputConfig> default_input_config() = 0;  // error: the library's description
  virtual Result<std::unique_ptr<InputStream>> build_input_stream(const InputConfig& config,
                                                                  std::shared_ptr<CaptureSink> sink) = 0;
};

std::shared_ptr<AudioBackend> make_portaudio_backend();

// The recorder shared by the voice commands and the audio thread.
struct VoiceState {
  explicit VoiceState(std::shared_ptr<AudioBackend> audio);

  // Lock order: started_at_mutex, then capture_mutex, then the inner locks.
  std::mutex started_at_mutex;  // guards started_at
  std::optional<std::chrono::steady_clock::time_point> started_at;
  std::mutex capture_mutex;  // guards the capture handles below (their contents have locks of their own)
  std::shared_ptr<SampleBuffer> samples = std::make_shared<SampleBuffer>();
  std::shared_ptr<SampleRate> sample_rate = std::make_shared<SampleRate>();
  std::shared_ptr<std::atomic<bool>> recording = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<AudioBackend> backend;
  // Lets the device's last buffer land after the stream is dropped.
  std::chrono::milliseconds settle = std::chrono::milliseconds(50);
};

Result<void> start_recording(VoiceState& state);
Result<std::vector<std::uint8_t>> finish_recording(VoiceState& state);

// The pieces of finishing, pure.
Result<void> check_recording(std::span<const float> samples, std::uint32_t rate);
std::vector<float> resample_to_16k(std::span<const float> samples, std::uint32_t rate);
std::vector<std::uint8_t> encode_wav(std::span<const float> samples_16k);

}  // namespace korvel::stt
