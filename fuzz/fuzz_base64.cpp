// The base64 decoder: strict, and exact both ways.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/base64.hpp"

using namespace korvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto bytes = base64::decode(text)) {
    // Canonical decoding only: what decodes encodes back to the same text.
    if (base64::encode(*bytes) != text) std::abort();
  } else if (bytes.error().empty()) {
    std::abort();
  }
  const auto encoded = base64::encode({data, size});
  auto back = base64::decode(encoded);
  if (!back || back->size() != size || !std::equal(back->begin(), back->end(), data)) std::abort();
  return 0;
}
