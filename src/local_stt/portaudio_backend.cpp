// The default input device through PortAudio.
#include <portaudio.h>

#include <algorithm>

#include "local_stt/capture.hpp"

namespace korvel::stt {
namespace {

// One PortAudio session for the life of the process: terminating it under a live stream is undefined, and
// the stream slot is only emptied at exit.
class PortAudioSession {
 public:
  static PortAudioSession& get() {
    static PortAudioSession session;
    return session;
  }
  bool ok() const { return rc_ == paNoError; }
  PaError error() const { return rc_; }

 private:
  PortAudioSession() : rc_(Pa_Initialize()) {}
  ~PortAudioSession() {
    if (rc_ == paNoError) Pa_Terminate();
  }
  PaError rc_;
};

std::string pa_text(PaError rc) { return Pa_GetErrorText(rc); }

int on_buffer(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
              PaStreamCallbackFlags, void* user) {
  auto* sink = static_cast<CaptureSink*>(user);
  if (input) sink->on_data(input, frames * sink->channels());
  return paContinue;
}

class PortAudioStream final : public InputStream {
 public:
  PortAudioStream(PaStream* stream, std::shared_ptr<CaptureSink> sink) : stream_(stream), sink_(std::move(sink)) {}
  ~PortAudioStream() override {
    // Pa_CloseStream stops the callback thread before the sink it points at is released.
    Pa_AbortStream(stream_);
    Pa_CloseStream(stream_);
  }
  Result<void> start() override {
    if (PaError rc = Pa_StartStream(stream_); rc != paNoError) return fail(pa_text(rc));
    return {};
  }

 private:
  PaStream* stream_;
  std::shared_ptr<CaptureSink> sink_;
};

class PortAudioBackend final : public AudioBackend {
 public:
  bool has_default_input() override {
    return PortAudioSession::get().ok() && Pa_GetDefaultInputDevice() != paNoDevice;
  }

  Result<InputConfig> default_input_config() override {
    const PaDeviceIndex device = Pa_GetDefaultInputDevice();
    const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
    if (!info || info->maxInputChannels < 1) return fail(pa_text(paInvalidDevice));
    InputConfig config;
    // ALSA's virtual "default" device reports up to 128 channels; two carry the same voice and the
    // down-mix averages whatever arrives.
    config.channels = static_cast<std::uint16_t>(std::min(info->maxInputChannels, 2));
    config.sample_rate = static_cast<std::uint32_t>(info->defaultSampleRate);
    // PortAudio converts from the device's native format itself; float is its lossless common form.
    config.format = SampleFormat::F32;
    return config;
  }

  Result<std::unique_ptr<InputStream>> build_input_stream(const InputConfig& config,
                                                          std::shared_ptr<CaptureSink> sink) override {
    PaStreamParameters params{};
    params.device = Pa_GetDefaultInputDevice();
    if (params.device == paNoDevice) return fail(pa_text(paNoDevice));
    params.channelCount = config.channels;
    params.sampleFormat = config.format == SampleFormat::I16 ? paInt16 : paFloat32;
    params.suggestedLatency = Pa_GetDeviceInfo(params.device)->defaultLowInputLatency;
    PaStream* stream = nullptr;
    const PaError rc = Pa_OpenStream(&stream, &params, nullptr, config.sample_rate, paFramesPerBufferUnspecified,
                                     paNoFlag, on_buffer, sink.get());
    if (rc != paNoError) return fail(pa_text(rc));
    return std::make_unique<PortAudioStream>(stream, std::move(sink));
  }
};

}  // namespace

std::shared_ptr<AudioBackend> make_portaudio_backend() { return std::make_shared<PortAudioBackend>(); }

}  // namespace korvel::stt
