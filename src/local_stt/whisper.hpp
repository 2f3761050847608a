#pragma once
// Finding the whisper.cpp engine and its model, and running the engine once on a recording.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/process.hpp"
#include "base/result.hpp"

namespace korvel::stt {

namespace fs = std::filesystem;

inline constexpr std::string_view kEngineNotFound =
    "Local Whisper engine not found. Set KORVEL_WHISPER_BIN to whisper-cli.exe.";
inline constexpr std::string_view kModelNotFound =
    "Local Whisper model not found. Set KORVEL_WHISPER_MODEL to a ggml tiny/base model.";
inline constexpr std::string_view kWriteTempAudioFailed = "Failed to write temp audio: ";
inline constexpr std::string_view kRunFailed = "Failed to run local Whisper: ";
inline constexpr std::string_view kReadOutputFailed = "Failed to read transcription output: ";
inline constexpr std::string_view kExitedWith = "Local Whisper exited with ";
inline constexpr std::string_view kSeeStdout = "\nSee stdout for details.";
inline constexpr std::string_view kNothingTranscribed = "No speech was transcribed";
inline constexpr std::string_view kTaskFailed = "Transcription task failed: ";

// $XDG_DATA_HOME/ai.korvel.app/stt (default ~/.local/share/...); error: why it cannot be resolved.
Result<fs::path> stt_root();
std::vector<fs::path> search_roots();

std::optional<fs::path> find_engine();
std::optional<fs::path> find_model();

Result<std::string> transcribe_wav(const fs::path& engine, const fs::path& model, std::span<const std::uint8_t> wav);

// Pure helpers of the run, exposed for tests.
std::string clean_transcript(std::string_view text);
unsigned engine_threads();

}  // namespace korvel::stt
