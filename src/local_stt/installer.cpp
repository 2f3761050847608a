/*
 * Downloads, checks and installs the speech engine and model under stt_root, and reports which of
 * the two can be found. install_local_stt creates the bin and models folders, then fetches only
 * the pieces that find_engine or find_model do not already locate. Each fetch goes through
 * checked_download, which refuses to start without a configured SHA-256 digest and rejects bytes
 * that do not match it. The engine arrives as a zip archive held in memory and is unpacked flat
 * into bin; the model is saved as one file; both go through write_file's write-then-rename step.
 * build_status then reports the outcome, and status_json turns that into the object the page
 * reads.
 */
#include "local_stt/installer.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cerrno>
#include <span>
#include <cstdlib>
#include <fmt/core.h>
#include <memory>
#include <mutex>

#include "base/io.hpp"
#include "base/os_error.hpp"
#include "base/unique_fd.hpp"
#include "base/utf8.hpp"
#include "local_stt/whisper.hpp"

#ifndef KORVEL_STT_ENGINE_URL
// An empty default leaves the engine with no download source, so install_local_stt fails with
// kNoEngineSource unless KORVEL_STT_ENGINE_URL is set at run time.
#define KORVEL_STT_ENGINE_URL ""
#endif
#ifndef KORVEL_STT_ENGINE_SHA256
// Left empty, checked_download refuses the engine download before any request is made.
#define KORVEL_STT_ENGINE_SHA256 ""
#endif
#ifndef KORVEL_STT_MODEL_URL
#define KORVEL_STT_MODEL_URL "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-tiny.en-q5_1.bin"
#endif
#ifndef KORVEL_STT_MODEL_SHA256
// Compared without regard to case against the lowercase hex digest of the downloaded model.
#define KORVEL_STT_MODEL_SHA256 "c77c5766f1cef09b6b7d47f21b546cbddd4157886b3b5d6d4f709e91e66c7c2b"
#endif

namespace korvel::stt {
namespace {

// Sent as the User-Agent header on every request, redirects included.
constexpr const char* kUserAgent = "Korvel local STT installer";
constexpr const char* kModelFile = "ggml-tiny.en-q5_1.bin";
// After extraction, at least one of these names must be a regular file directly in bin, or the
// install fails with kNoEngineInArchive.
constexpr std::array kInstalledEngines = {"whisper-cli", "whisper", "main"};

// A variable that is set but empty still wins, because getenv returns a non-null empty string. For
// example, KORVEL_STT_MODEL_SHA256="" makes the model download fail as having no digest.
std::string setting(const char* env, const char* fallback) {
  const char* v = std::getenv(env);
  return v ? std::string(v) : std::string(fallback);
}

// Used only for error text after a status outside 200..299. For example, 404 gives "Download
// failed with HTTP 404 Not Found", and a code missing from this list gives the placeholder text.
std::string reason_phrase(long code) {
  switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

// Deleters that let unique_ptr release the C handles on every return path. ZipDeleter discards the
// archive because it was opened read-only and nothing is written back.
struct CurlDeleter {
  void operator()(CURL* c) const noexcept { curl_easy_cleanup(c); }
};
struct ZipDeleter {
  void operator()(zip_t* z) const noexcept { zip_discard(z); }
};
struct ZipFileDeleter {
  void operator()(zip_file_t* f) const noexcept { zip_fclose(f); }
};
struct MdDeleter {
  void operator()(EVP_MD_CTX* c) const noexcept { EVP_MD_CTX_free(c); }
};

// Collects the response in memory for on_body. too_large tells a size-limit stop apart from an
// allocation failure, since libcurl reports both the same way.
struct Body {
  std::vector<std::uint8_t> bytes;
  std::size_t max_bytes = 0;
  bool too_large = false;
};

// No exception may cross into libcurl: appending only, and allocation failure reports a short write.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  // user is the Body that download_bytes registers through CURLOPT_WRITEDATA.
  auto* body = static_cast<Body*>(user);
  const std::size_t n = size * count;
  // With a limit of 10, 8 bytes held and a 4-byte chunk, 12 > 10: the flag is set and returning 0
  // makes libcurl abort the transfer.
  if (body->bytes.size() + n > body->max_bytes) {
    body->too_large = true;
    return 0;
  }
  try {
    body->bytes.insert(body->bytes.end(), data, data + n);
  } catch (...) {
    // A short write makes libcurl end with CURLE_WRITE_ERROR, which download_bytes reports as
    // running out of memory.
    return 0;
  }
  return n;
}

// Returns an empty string if any OpenSSL step fails, so a failure can never equal a real digest.
std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  std::unique_ptr<EVP_MD_CTX, MdDeleter> ctx(EVP_MD_CTX_new());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1)
    return {};
  std::string hex;
  // Two lowercase hex digits per byte: a 32-byte SHA-256 gives 64 characters.
  for (unsigned int i = 0; i < len; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

// expected is taken by value, so lowercasing it leaves the caller's string unchanged.
bool digest_matches(std::span<const std::uint8_t> bytes, std::string expected) {
  for (char& c : expected) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string actual = sha256_hex(bytes);
  // An empty actual value never matches, even against an empty expected value.
  return !actual.empty() && actual == expected;
}

// Downloads and checks one file; nothing of it reaches the disk or a parser before its digest matches.
Result<std::vector<std::uint8_t>> checked_download(const std::string& url, const std::string& sha256,
                                                   std::string_view missing_digest, std::string_view mismatch) {
  // Checked before any network traffic, so a missing digest never costs a download.
  if (sha256.empty()) return fail(std::string(missing_digest));
  auto bytes = download_bytes(url);
  // A download error is passed on unchanged.
  if (!bytes) return bytes;
  if (!digest_matches(*bytes, sha256)) return fail(std::string(mismatch));
  return bytes;
}

// Creates or replaces `path` whole: written to a new file beside it and renamed over it, so a failed write
// never leaves a part that the engine search would take for an installed file. The rename replaces a
// planted symbolic link instead of following it.
Result<void> write_file(const fs::path& path, std::span<const std::uint8_t> bytes, mode_t mode) {
  // The part file lives in the same folder as the target, so the final rename stays within one
  // filesystem.
  const fs::path part = path.string() + ".part";
  // Removes a part file left by an earlier failed run; having none to remove is not an error.
  if (::unlink(part.c_str()) != 0 && errno != ENOENT) return fail(os_error_text(errno));
  // O_EXCL with O_NOFOLLOW fails instead of writing through a file or link that appears between
  // the unlink and this open.
  UniqueFd fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) return fail(os_error_text(errno));
  // Every failure after the open removes the part file and reports the errno it was given.
  auto failed = [&](int err) {
    ::unlink(part.c_str());
    return fail(os_error_text(err));
  };
  if (auto w = write_all(fd.get(), {reinterpret_cast<const char*>(bytes.data()), bytes.size()}); !w)
    return failed(w.error());
  // The umask may have taken the execute bits the engine needs.
  if (::fchmod(fd.get(), mode) != 0) return failed(errno);
  // The data is flushed before the rename, so the name never points at a file whose contents were
  // not yet written out.
  if (::fsync(fd.get()) != 0) return failed(errno);
  // release() hands the descriptor over first so UniqueFd does not close it a second time; close
  // can report a delayed write error.
  if (::close(fd.release()) != 0) return failed(errno);
  // The rename swaps in the finished file in one step; if it fails, the old target stays as it
  // was.
  if (::rename(part.c_str(), path.c_str()) != 0) return failed(errno);
  return {};
}

// Copies the message before zip_error_fini releases the storage it points into.
std::string zip_text(zip_error_t* error) { return zip_error_strerror(error); }

// The last component of an archive name, either slash separating; empty when there is no usable one.
std::string flat_name(std::string_view name) {
  // "build/bin/whisper-cli" gives "whisper-cli", "a\\b" gives "b", and "x/.." gives an empty
  // string, so that entry is skipped.
  const auto slash = name.find_last_of("/\\");
  std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (last == "." || last == "..") return {};
  return std::string(last);
}

// Every file entry is written into bin under its last name component with mode 0755, so entries
// that share that name overwrite each other and the later one wins. Extraction stops at the first
// error and keeps the files already written.
Result<void> extract_engine(std::span<const std::uint8_t> archive, const fs::path& bin) {
  zip_error_t error;
  zip_error_init(&error);
  // A final flag of 0 means the source does not free the archive bytes; they belong to the caller
  // and must outlive zip.
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  if (!source) {
    std::string text = zip_text(&error);
    zip_error_fini(&error);
    return fail(std::string(kOpenArchiveFailed) + text);
  }
  // Once it opens, zip owns the source, and zip_discard frees both.
  std::unique_ptr<zip_t, ZipDeleter> zip(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!zip) {
    // When the open fails the source still belongs to this function, so it is freed here.
    zip_source_free(source);
    std::string text = zip_text(&error);
    zip_error_fini(&error);
    return fail(std::string(kOpenArchiveFailed) + text);
  }
  zip_error_fini(&error);

  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    std::unique_ptr<zip_file_t, ZipFileDeleter> file(zip_fopen_index(zip.get(), index, 0));
    if (!file) return fail(std::string(kReadEntryFailed) + zip_strerror(zip.get()));
    const char* raw_name = zip_get_name(zip.get(), index, ZIP_FL_ENC_GUESS);
    const std::string_view name = raw_name ? raw_name : "";
    // Directory entries, and entries with no name, produce no file.
    if (name.empty() || name.ends_with('/') || name.ends_with('\\')) continue;
    const std::string target_name = flat_name(name);
    if (target_name.empty()) continue;

    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip.get(), index, 0, &stat) != 0)
      return fail(std::string(kExtractFailed) + zip_strerror(zip.get()));
    std::vector<std::uint8_t> bytes;
    // Entries are read in 64 KiB chunks and gathered in full before anything is written.
    char buffer[65536];
    // Read to the end: libzip compares the CRC only once the whole entry has been read.
    for (;;) {
      const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
      if (n < 0) return fail(std::string(kExtractFailed) + zip_file_strerror(file.get()));
      if (n == 0) break;
      bytes.insert(bytes.end(), buffer, buffer + n);
    }
    const fs::path target = bin / target_name;
    // 0755 so the extracted engine can be run; write_file applies it with fchmod whatever the
    // umask is.
    if (auto written = write_file(target, bytes, 0755); !written)
      return fail(std::string(kSaveEngineFailed) + target.string() + ": " + written.error());
  }
  return {};
}

// Guards curl_global_init so it runs once per process, before the first handle is created.
std::once_flag curl_once;

}  // namespace

// Gives the page camelCase keys, with null in place of a path that was not found.
json status_json(const SttStatus& s) {
  json out = json::object();
  out["available"] = s.available;
  out["enginePath"] = s.engine_path ? json(*s.engine_path) : json(nullptr);
  out["modelPath"] = s.model_path ? json(*s.model_path) : json(nullptr);
  out["message"] = s.message;
  return out;
}

// Picks the message from what was found: both gives kReady, engine only gives kMissingModel, model
// only gives kMissingEngine, and neither gives kMissingBoth.
SttStatus build_status() {
  SttStatus s;
  // Paths are turned into UTF-8 text for the page, with invalid bytes replaced.
  if (auto engine = find_engine()) s.engine_path = utf8::lossy(engine->string());
  if (auto model = find_model()) s.model_path = utf8::lossy(model->string());
  s.available = s.engine_path && s.model_path;
  s.message = std::string(s.engine_path ? (s.model_path ? kReady : kMissingModel)
                                        : (s.model_path ? kMissingEngine : kMissingBoth));
  return s;
}

// Each variable is read on its own. Replacing only the model URL keeps the built-in digest, so the
// new file must still match it.
DownloadSources download_sources() {
  return {setting("KORVEL_STT_ENGINE_URL", KORVEL_STT_ENGINE_URL),
          setting("KORVEL_STT_ENGINE_SHA256", KORVEL_STT_ENGINE_SHA256),
          setting("KORVEL_STT_MODEL_URL", KORVEL_STT_MODEL_URL),
          setting("KORVEL_STT_MODEL_SHA256", KORVEL_STT_MODEL_SHA256)};
}

Result<std::vector<std::uint8_t>> download_bytes(const std::string& url, const DownloadLimits& limits) {
  // Must come before curl_easy_init; call_once makes concurrent first calls safe to run.
  std::call_once(curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return fail(std::string(kClientFailed) + "libcurl could not create a handle");
  Body body{.bytes = {}, .max_bytes = limits.max_bytes, .too_large = false};
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
  // Redirects are followed, and the size, speed and protocol limits below apply to every hop.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 requires the certificate to match the host name.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // Only web addresses, also after a redirect (no file:, no other schemes).
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for its timeouts.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  // A size the server announces up front is rejected before any body arrives; on_body enforces the
  // same limit while the body streams in.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  // For example, with the defaults the transfer is aborted after 30 seconds below 1024 bytes per
  // second.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.low_speed_time.count()));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect_time.count()));
  const CURLcode rc = curl_easy_perform(c);
  // Both ways of hitting the limit give the same message, with the limit in bytes.
  if (body.too_large || rc == CURLE_FILESIZE_EXCEEDED)
    return fail(fmt::format("{}{} bytes", kDownloadTooLarge, limits.max_bytes));
  if (rc == CURLE_WRITE_ERROR) return fail(std::string(kReadDownloadFailed) + "out of memory");
  // The error buffer usually holds a more specific cause than the generic text for the code.
  if (rc != CURLE_OK) return fail(std::string(kDownloadFailed) + (error[0] ? error : curl_easy_strerror(rc)));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // This is the response code of the final transfer after redirects, so a redirect that ends at a
  // 404 fails here.
  if (status < 200 || status > 299) return fail(fmt::format("{}{} {}", kHttpFailed, status, reason_phrase(status)));
  return std::move(body.bytes);
}

// Existing pieces are left alone, so running this again only fetches what is still missing, and it
// returns build_status afterwards.
Result<SttStatus> install_local_stt() {
  auto root = stt_root();
  if (!root) return fail(std::string(kAppDataUnknown) + root.error());
  const fs::path bin = *root / "bin";
  const fs::path models = *root / "models";
  std::error_code ec;
  // A folder that already exists is not an error.
  fs::create_directories(bin, ec);
  if (ec) return fail(std::string(kCreateBinFailed) + os_error_text(ec.value()));
  fs::create_directories(models, ec);
  if (ec) return fail(std::string(kCreateModelsFailed) + os_error_text(ec.value()));
  const DownloadSources sources = download_sources();

  if (!find_engine()) {
    if (sources.engine_url.empty()) return fail(std::string(kNoEngineSource));
    auto archive = checked_download(sources.engine_url, sources.engine_sha256, kEngineDigestMissing,
                                    kEngineDigestMismatch);
    if (!archive) return fail(archive.error());
    // A failed extraction can leave some engine files already written in bin.
    if (auto extracted = extract_engine(*archive, bin); !extracted) return fail(extracted.error());
    bool found = false;
    // An error while checking a name counts as that name being absent.
    for (const char* name : kInstalledEngines) found = found || fs::is_regular_file(bin / name, ec);
    if (!found) return fail(std::string(kNoEngineInArchive));
  }

  if (!find_model()) {
    auto model = checked_download(sources.model_url, sources.model_sha256, kModelDigestMissing, kModelDigestMismatch);
    if (!model) return fail(model.error());
    // Saved under the first name find_model looks for in the models folder of stt_root, so the
    // next search finds it.
    if (auto written = write_file(models / kModelFile, *model, 0644); !written)
      return fail(std::string(kSaveModelFailed) + written.error());
  }
  return build_status();
}

}  // namespace korvel::stt
