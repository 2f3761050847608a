#pragma once
// The cells of a terminal screen and the compact form its scrolled-off lines are kept in.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::screen {

// A colour: the mode in the top byte, the palette index or 0xRRGGBB below. The page draws a 16-colour SGR
// (31) and the same index through 38;5 alike, but keeps them apart; so do we, to hand back the same bytes.
enum ColorMode : std::uint32_t { kDefault = 0, kPalette16 = 1u << 24, kPalette256 = 2u << 24, kRgb = 3u << 24 };
constexpr std::uint32_t kColorModeMask = 0xFFu << 24;

enum Attr : std::uint16_t {
  kBold = 1 << 0,
  kDim = 1 << 1,
  kItalic = 1 << 2,
  kUnderlineShift = 3,  // 3 bits: 0 none, 1 single, 2 double, 3 curly, 4 dotted, 5 dashed
  kUnderlineMask = 7 << 3,
  kBlink = 1 << 6,
  kInverse = 1 << 7,
  kInvisible = 1 << 8,
  kStrike = 1 << 9,
  kOverline = 1 << 10,
};

struct Style {
  std::uint32_t fg = 0;
  std::uint32_t bg = 0;
  std::uint16_t attrs = 0;
  bool operator==(const Style&) const = default;
  bool plain() const { return fg == 0 && bg == 0 && attrs == 0; }
};

// Codepoints above this are clusters (a base and its combining marks), numbered per screen.
constexpr char32_t kClusterBase = 0x80000000u;

// 16 bytes. `ch` 0 is an empty cell (never written, or erased); a wide character's second cell has width 0.
// The style's fields are spelled out so that the width fits beside them.
struct Cell {
  char32_t ch = 0;
  std::uint32_t fg = 0;
  std::uint32_t bg = 0;
  std::uint16_t attrs = 0;
  std::uint8_t width = 1;

  Cell() = default;
  Cell(char32_t c, const Style& s, std::uint8_t w) : ch(c), fg(s.fg), bg(s.bg), attrs(s.attrs), width(w) {}
  Style style() const { return {fg, bg, attrs}; }
  bool same_style(const Style& s) const { return fg == s.fg && bg == s.bg && attrs == s.attrs; }
  bool empty() const { return ch == 0 && width == 1; }
  bool operator==(const Cell&) const = default;
};
static_assert(sizeof(Cell) == 16);

struct Row {
  std::vector<Cell> cells;
  bool wrapped = false;  // continues the row above (it was written past that row's end)
};

// Cells to the last one with content, counting a wide character's second cell.
int trimmed_length(const std::vector<Cell>& cells);

class Clusters;

// A scrolled-off line: its cells as UTF-8 text, one style per run of cells. Trailing empty cells without a
// background are not kept; the width is the screen's.
class CompactLine {
 public:
  CompactLine() = default;
  static CompactLine encode(const std::vector<Cell>& cells, bool wrapped, const Clusters& clusters);
  // Cells, padded with empty cells (or cut) to `cols`.
  void decode(std::vector<Cell>& out, int cols, Clusters& clusters) const;

  bool wrapped() const { return wrapped_; }
  int trimmed_length() const { return content_end_; }
  int length() const { return cells_; }
  std::size_t memory() const { return bytes_.capacity(); }

 private:
  // Runs, then text. A run: a varint cell count and its style. Text per cell: "\0" an empty cell, "\x01"
  // before a wide character, "\x02" n before a cell of n codepoints, else one codepoint.
  std::string bytes_;
  std::uint16_t cells_ = 0;
  std::uint16_t content_end_ = 0;
  std::uint16_t runs_ = 0;
  bool wrapped_ = false;
};

// Interned clusters of codepoints, so that a cell stays 16 bytes.
class Clusters {
 public:
  char32_t intern(std::u32string_view chars);
  std::u32string_view get(char32_t id) const;
  std::size_t size() const { return list_.size(); }
  void clear() { list_.clear(); }

 private:
  std::vector<std::u32string> list_;
};

void append_utf8(std::string& out, char32_t cp);

}  // namespace korvel::screen
