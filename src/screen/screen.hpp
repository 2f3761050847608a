#pragma once
// One terminal's screen kept in the core: the visible rows, the scrollback, the cursor, the modes and the
// title, rebuilt from the terminal's output. `snapshot` gives the bytes that redraw all of it in a fresh
// xterm.js terminal of the same size (and scrollback) as the page uses.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace korvel {

class Screen {
 public:
  // The page's own scrollback depth, unless a session says otherwise.
  static constexpr std::size_t kDefaultScrollback = 5000;

  Screen(std::uint16_t cols, std::uint16_t rows, std::size_t scrollback = kDefaultScrollback);
  ~Screen();
  Screen(Screen&&) noexcept;
  Screen& operator=(Screen&&) noexcept;

  void feed(std::string_view bytes);
  // Rewraps the rows and scrollback as the page's terminal does on the same resize.
  void resize(std::uint16_t cols, std::uint16_t rows);
  std::string snapshot() const;

  std::uint16_t cols() const;
  std::uint16_t rows() const;
  std::size_t scrollback_lines() const;
  // Heap bytes held for this screen (rows, scrollback, the emulator), for the memory figures.
  std::size_t memory_bytes() const;

  struct Impl;  // public for the emulator's C callbacks

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvel
