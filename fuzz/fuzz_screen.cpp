// Terminal output is whatever a program writes: the screen must take any bytes, in any pieces, with resizes
// between them, and still give a snapshot.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "screen/screen.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  korvel::Screen screen(static_cast<std::uint16_t>(2 + data[0] % 90), static_cast<std::uint16_t>(1 + data[1] % 40), 64);
  std::size_t start = 2;
  // 0xFF followed by two bytes resizes; anything else is output, cut into pieces at each 0xFF.
  for (std::size_t i = 2; i < size; ++i) {
    if (data[i] != 0xFF) continue;
    screen.feed(std::string_view(reinterpret_cast<const char*>(data + start), i - start));
    if (i + 2 < size) {
      screen.resize(static_cast<std::uint16_t>(data[i + 1] % 100), static_cast<std::uint16_t>(data[i + 2] % 50));
      i += 2;
    }
    start = i + 1;
  }
  if (start < size) screen.feed(std::string_view(reinterpret_cast<const char*>(data + start), size - start));
  const std::string snapshot = screen.snapshot();
  korvel::Screen again(screen.cols(), screen.rows(), 64);
  again.feed(snapshot);
  return 0;
}
