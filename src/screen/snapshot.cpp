// The bytes that redraw a screen in a fresh terminal of the same size: the scrollback and the rows line by
// line (wrapped lines written through, so that the terminal wraps them itself and can rewrap them later),
// then the alternate screen if it is shown, then the margins, modes, pen, cursor and title.
#include <string>

#include "screen/screen_internal.hpp"

namespace korvel {

using namespace screen;

namespace {

void append_color(std::string& out, std::uint32_t color, bool fg) {
  const std::uint32_t mode = color & kColorModeMask;
  const std::uint32_t v = color & 0xFFFFFF;
  if (mode == kPalette16) {
    const int base = fg ? (v < 8 ? 30 : 82) : (v < 8 ? 40 : 92);
    out += ';';
    out += std::to_string(base + static_cast<int>(v));
  } else if (mode == kPalette256) {
    out += fg ? ";38;5;" : ";48;5;";
    out += std::to_string(v & 0xFF);
  } else if (mode == kRgb) {
    out += fg ? ";38;2;" : ";48;2;";
    out += std::to_string((v >> 16) & 0xFF);
    out += ';';
    out += std::to_string((v >> 8) & 0xFF);
    out += ';';
    out += std::to_string(v & 0xFF);
  }
}

class Writer {
 public:
  Writer(const Clusters& clusters, int cols) : clusters_(clusters), cols_(cols) {}

  std::string out;

  void pen(const Style& s) {
    if (s == pen_) return;
    out += "\x1b[0";
    if (s.attrs & kBold) out += ";1";
    if (s.attrs & kDim) out += ";2";
    if (s.attrs & kItalic) out += ";3";
    switch ((s.attrs & kUnderlineMask) >> kUnderlineShift) {
      case 0: break;
      case 1: out += ";4"; break;
      case 2: out += ";21"; break;
      default: out += ";4:" + std::to_string((s.attrs & kUnderlineMask) >> kUnderlineShift); break;
    }
    if (s.attrs & kBlink) out += ";5";
    if (s.attrs & kInverse) out += ";7";
    if (s.attrs & kInvisible) out += ";8";
    if (s.attrs & kStrike) out += ";9";
    if (s.attrs & kOverline) out += ";53";
    append_color(out, s.fg, true);
    append_color(out, s.bg, false);
    out += 'm';
    pen_ = s;
  }

  void csi(int n, char final) {
    out += "\x1b[";
    out += std::to_string(n);
    out += final;
  }

  // Writes a line's cells from column 0 with the cursor there; leaves the cursor after the last cell written
  // (at `cols` when the line is written to its end, a wrap pending). `clear_tail`: the row may have been
  // scrolled in with a coloured pen, so empty cells after the text are cleared rather than skipped.
  int line(const std::vector<Cell>& cells, bool clear_tail = false) {
    const int n = static_cast<int>(cells.size());
    int end = n;
    while (end > 0 && cells[end - 1].empty() && cells[end - 1].bg == 0) --end;
    int col = 0;
    while (col < end) {
      const Cell& c = cells[col];
      if (c.width == 0) {
        ++col;
        continue;
      }
      if (c.ch == 0) {
        // Empty cells: erased in their background, or skipped over.
        int k = col;
        while (k < end && cells[k].ch == 0 && cells[k].width == 1 && cells[k].bg == c.bg) ++k;
        if (c.bg != 0) {
          pen(Style{0, c.bg, 0});
          if (k == n) {
            out += "\x1b[K";
            return col;
          }
          csi(k - col, 'X');
        }
        csi(k - col, 'C');
        col = k;
        continue;
      }
      pen(c.style());
      if (c.ch >= kClusterBase) {
        for (char32_t cp : clusters_.get(c.ch)) append_utf8(out, cp);
      } else {
        append_utf8(out, c.ch);
      }
      col += c.width == 2 ? 2 : 1;
    }
    if (clear_tail && col < n) {
      pen(Style{});
      out += "\x1b[K";
    }
    return col;
  }

  // Writes rows one after another, as the terminal saw them: a wrapped row is written straight on from the
  // row above, every other row after CR LF.
  template <typename Get>
  void lines(std::size_t count, Get get) {
    int col = 0;
    Cell above_last;
    for (std::size_t i = 0; i < count; ++i) {
      const auto [cells, wrapped] = get(i);
      bool clear_tail = false;
      if (i > 0) {
        if (!wrapped) {
          // A line scrolled in takes the pen's background; start it plain.
          pen(Style{});
          out += "\r\n";
        } else {
          clear_tail = join(above_last, *cells, col);
        }
      }
      col = line(*cells, clear_tail);
      above_last = cells->empty() ? Cell{} : cells->back();
    }
  }

  const Style& current_pen() const { return pen_; }

 private:
  // Makes the terminal wrap into the next line itself: it must be past the end of the row above. True when
  // the row below may have been scrolled in with the first character's background.
  bool join(const Cell& above_last, const std::vector<Cell>& below, int col) {
    const bool starts_with_text = !below.empty() && below[0].ch != 0;
    if (col >= cols_ && starts_with_text) return below[0].bg != 0;
    if (col == cols_ - 1 && !below.empty() && below[0].width == 2) return below[0].bg != 0;
    pen(Style{});
    const bool fix_above = col < cols_;
    if (fix_above) {
      csi(cols_, 'G');
      out += ' ';
    }
    out += ' ';  // wraps
    if (fix_above) {
      // Put back the last cell of the row above, which took the space.
      out += "\x1b[A";
      csi(cols_, 'G');
      pen(Style{0, above_last.bg, 0});
      out += "\x1b[X\x1b[B";
    }
    out += '\r';
    if (!starts_with_text) {
      pen(Style{0, below.empty() ? 0u : below[0].bg, 0});
      out += "\x1b[X";
    }
    return false;
  }

  const Clusters& clusters_;
  int cols_;
  Style pen_;
};

}  // namespace

std::string Screen::Impl::snapshot() const {
  Writer w(clusters, cols);
  w.out.reserve(scrollback.size() * 64 + static_cast<std::size_t>(rows * cols) + 256);
  w.out += "\x1b" "c";

  // The scrollback's lines are written as decoded, one at a time.
  std::vector<Cell> decoded;
  const std::size_t sb = scrollback.size();
  w.lines(sb + normal.rows.size(), [&](std::size_t i) -> std::pair<const std::vector<Cell>*, bool> {
    if (i < sb) {
      scrollback[i].decode(decoded, cols, clusters);
      // Decoding into the same buffer each time: the writer keeps only the row above, copied below.
      return {&decoded, scrollback[i].wrapped()};
    }
    const Row& row = normal.rows[i - sb];
    return {&row.cells, row.wrapped};
  });

  const Modes& m = tracker.modes();
  Pos at = alt_shown ? alt.cursor : cursor;
  int col = alt_shown ? at.col : cursor_col_with_wrap();
  if (alt_shown) {
    w.pen(Style{});
    w.out += "\x1b[" + std::to_string(normal.cursor.row + 1) + ";" + std::to_string(std::min(normal.cursor.col, cols - 1) + 1) + "H";
    w.out += "\x1b[?1049h\x1b[H";
    w.lines(alt.rows.size(), [&](std::size_t i) -> std::pair<const std::vector<Cell>*, bool> {
      return {&alt.rows[i].cells, alt.rows[i].wrapped};
    });
    at = cursor;
    col = cursor_col_with_wrap();
  }

  if (m.scroll_top != 0 || m.scroll_bottom != 0) {
    w.out += "\x1b[" + (m.scroll_top ? std::to_string(m.scroll_top) : std::string()) + ";" +
             (m.scroll_bottom ? std::to_string(m.scroll_bottom) : std::string()) + "r";
  }
  if (m.origin) w.out += "\x1b[?6h";
  const int top = m.origin && m.scroll_top > 0 ? m.scroll_top - 1 : 0;
  if (col >= cols) {
    // A wrap pending: write the row's last character again to leave the cursor past it.
    const auto& cells = active().rows[static_cast<std::size_t>(at.row)].cells;
    const int last = cells[cols - 1].width == 0 && cols >= 2 ? cols - 2 : cols - 1;
    w.out += "\x1b[" + std::to_string(at.row - top + 1) + ";" + std::to_string(last + 1) + "H";
    const std::vector<Cell> tail(cells.begin() + last, cells.end());
    w.line(tail);
  } else {
    w.out += "\x1b[" + std::to_string(at.row - top + 1) + ";" + std::to_string(col + 1) + "H";
  }
  if (!m.autowrap) w.out += "\x1b[?7l";
  if (m.insert) w.out += "\x1b[4h";
  if (m.newline) w.out += "\x1b[20h";
  if (m.app_cursor) w.out += "\x1b[?1h";
  if (m.app_keypad) w.out += "\x1b=";
  if (m.reverse_wrap) w.out += "\x1b[?45h";
  if (m.mouse_protocol) w.out += "\x1b[?" + std::to_string(m.mouse_protocol) + "h";
  if (m.mouse_encoding) w.out += "\x1b[?" + std::to_string(m.mouse_encoding) + "h";
  if (m.focus_events) w.out += "\x1b[?1004h";
  if (m.bracketed_paste) w.out += "\x1b[?2004h";
  if (m.cursor_blink >= 0) w.out += m.cursor_blink ? "\x1b[?12h" : "\x1b[?12l";
  if (m.cursor_style > 0) w.out += "\x1b[" + std::to_string(m.cursor_style) + " q";
  if (m.cursor_hidden) w.out += "\x1b[?25l";
  static constexpr const char* kDesignate[] = {"\x1b(", "\x1b)", "\x1b*", "\x1b+"};
  for (int g = 0; g < 4; ++g) {
    if (m.charsets[g] != 'B') {
      w.out += kDesignate[g];
      w.out += m.charsets[g];
    }
  }
  if (m.gl == 1) w.out += '\x0e';
  else if (m.gl == 2) w.out += "\x1bn";
  else if (m.gl == 3) w.out += "\x1bo";
  if (!tracker.title().empty()) w.out += "\x1b]2;" + tracker.title() + "\x07";
  w.pen(tracker.pen());
  return w.out;
}

}  // namespace korvel
