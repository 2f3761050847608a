/*
 * Declares the status report for the speech engine and model, the download limits and sources, and
 * the text of every status and error message the installer produces. Callers run
 * install_local_stt, or build_status alone, and hand the result to status_json.
 */
#pragma once
// Status of the speech engine and model, and their download into stt_root.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "bridge/args.hpp"

namespace korvel::stt {

// The only message used when both the engine and the model are found.
inline constexpr std::string_view kReady = "Local STT ready";
inline constexpr std::string_view kMissingModel =
    "Missing Whisper model. Set KORVEL_WHISPER_MODEL or put ggml-tiny.en.bin in resources/stt/models.";
inline constexpr std::string_view kMissingEngine =
    "Missing whisper-cli.exe. Set KORVEL_WHISPER_BIN or put it in resources/stt.";
inline constexpr std::string_view kMissingBoth =
    "Missing local Whisper engine and model. Set KORVEL_WHISPER_BIN and KORVEL_WHISPER_MODEL.";

// Message prefixes: the installer appends the specific error text or path after each one.
inline constexpr std::string_view kAppDataUnknown = "Could not resolve Korvel app data folder: ";
inline constexpr std::string_view kCreateBinFailed = "Could not create STT binary folder: ";
inline constexpr std::string_view kCreateModelsFailed = "Could not create STT model folder: ";
inline constexpr std::string_view kClientFailed = "Could not create download client: ";
inline constexpr std::string_view kDownloadFailed = "Download failed: ";
inline constexpr std::string_view kHttpFailed = "Download failed with HTTP ";
inline constexpr std::string_view kReadDownloadFailed = "Could not read download: ";
inline constexpr std::string_view kOpenArchiveFailed = "Could not open engine archive: ";
inline constexpr std::string_view kReadEntryFailed = "Could not read engine archive entry: ";
inline constexpr std::string_view kExtractFailed = "Could not extract engine file: ";
inline constexpr std::string_view kSaveEngineFailed = "Could not save engine file ";
inline constexpr std::string_view kNoEngineInArchive = "Whisper engine archive did not contain whisper-cli.exe";
inline constexpr std::string_view kSaveModelFailed = "Could not save Whisper model: ";
inline constexpr std::string_view kNoEngineSource =
    "No Whisper engine download is configured for Linux. Install whisper-cli and set KORVEL_WHISPER_BIN.";
inline constexpr std::string_view kEngineDigestMissing =
    "No SHA-256 digest is configured for the Whisper engine download (KORVEL_STT_ENGINE_SHA256)";
inline constexpr std::string_view kModelDigestMissing =
    "No SHA-256 digest is configured for the Whisper model download (KORVEL_STT_MODEL_SHA256)";
inline constexpr std::string_view kEngineDigestMismatch =
    "The Whisper engine download does not match its SHA-256 digest";
inline constexpr std::string_view kModelDigestMismatch = "The Whisper model download does not match its SHA-256 digest";

// available is true only when both paths are set; engine_path and model_path are empty when not
// found.
struct SttStatus {
  bool available = false;
  std::optional<std::string> engine_path;
  std::optional<std::string> model_path;
  std::string message;
};

json status_json(const SttStatus& status);
SttStatus build_status();

// A download larger than `max_bytes`, or slower than `low_speed_bytes` a second for `low_speed_time`, fails
// instead of filling memory or hanging the installer.
struct DownloadLimits {
  // 512 << 20 is 536870912 bytes, that is 512 MiB.
  std::size_t max_bytes = std::size_t{512} << 20;
  // Passed to libcurl as bytes per second; together with low_speed_time, the defaults stop a
  // transfer that stays under 1024 bytes a second for 30 seconds.
  long low_speed_bytes = 1024;
  std::chrono::seconds low_speed_time{30};
  std::chrono::seconds connect_time{30};
};
// download_bytes appends the limit in bytes and the word "bytes".
inline constexpr std::string_view kDownloadTooLarge = "Download failed: larger than the limit of ";

// With the default limits, callers get at most 512 MiB held in memory.
Result<std::vector<std::uint8_t>> download_bytes(const std::string& url, const DownloadLimits& limits = {});

// Build-time defaults, each replaced by its KORVEL_STT_* environment variable when that is set.
struct DownloadSources {
  std::string engine_url, engine_sha256, model_url, model_sha256;
};
DownloadSources download_sources();

// Fails with the first error from folder creation, download, digest check, extraction or saving.
Result<SttStatus> install_local_stt();

}  // namespace korvel::stt
