#pragma once
// Fixtures of the voice tests: an environment set per test and a stand-in audio device.
#include <stdlib.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "local_stt/capture.hpp"
#include "test_support.hpp"

namespace korvel::testing {

// Sets (or, with nullopt, unsets) variables for one test and restores them afterwards.
class EnvGuard {
 public:
  EnvGuard() = default;
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;
  ~EnvGuard() {
    for (const auto& [name, old] : saved_) {
      if (old) {
        ::setenv(name.c_str(), old->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  void set(const std::string& name, std::optional<std::string> value) {
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// A home with nothing of the speech engine in reach: data folder, temporary folder and PATH inside it.
struct VoiceHome {
  TempHome home;
  EnvGuard env;
  fs::path tmp = home.path() / "tmp";
  fs::path empty_bin = home.path() / "empty-bin";
  VoiceHome() {
    fs::create_directories(tmp);
    fs::create_directories(empty_bin);
    env.set("XDG_DATA_HOME", std::nullopt);
    env.set("USERPROFILE", std::nullopt);
    env.set("KORVEL_WHISPER_BIN", std::nullopt);
    env.set("KORVEL_WHISPER_MODEL", std::nullopt);
    env.set("TMPDIR", tmp.string());
    env.set("XDG_RUNTIME_DIR", std::nullopt);
    env.set("PATH", empty_bin.string());
  }
  fs::path stt_root() const { return home.path() / ".local/share/ai.korvel.app/stt"; }
};

class FakeStream final : public stt::InputStream {
 public:
  FakeStream(std::optional<std::string> start_error, std::shared_ptr<int> live)
      : start_error_(std::move(start_error)), live_(std::move(live)) {
    ++*live_;
  }
  ~FakeStream() override { --*live_; }
  Result<void> start() override {
    if (start_error_) return fail(*start_error_);
    return {};
  }

 private:
  std::optional<std::string> start_error_;
  std::shared_ptr<int> live_;
};

// The microphone: the test feeds buffers through `sink`, as the audio thread would.
class FakeBackend final : public stt::AudioBackend {
 public:
  bool device = true;
  stt::InputConfig config{2, 48000, stt::SampleFormat::F32};
  std::optional<std::string> config_error, build_error, start_error;
  std::shared_ptr<stt::CaptureSink> sink;
  int builds = 0;
  std::shared_ptr<int> live_streams = std::make_shared<int>(0);

  bool has_default_input() override { return device; }
  Result<stt::InputConfig> default_input_config() override {
    if (config_error) return fail(*config_error);
    return config;
  }
  Result<std::unique_ptr<stt::InputStream>> build_input_stream(const stt::InputConfig&,
                                                               std::shared_ptr<stt::CaptureSink> s) override {
    ++builds;
    if (build_error) return fail(*build_error);
    sink = std::move(s);
    return std::make_unique<FakeStream>(start_error, live_streams);
  }
};

}  // namespace korvel::testing
