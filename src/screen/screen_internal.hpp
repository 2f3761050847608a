#pragma once
// What the screen's parts share: the emulator callbacks (screen.cpp), the resize (resize.cpp) and the
// snapshot (snapshot.cpp).
#include <vterm.h>

#include <deque>
#include <optional>
#include <vector>

#include "screen/cells.hpp"
#include "screen/library_input.hpp"
#include "screen/screen.hpp"
#include "screen/tracker.hpp"

namespace korvel::screen {

struct Pos {
  int row = 0;
  int col = 0;
  bool operator==(const Pos&) const = default;
};

// Rows as the page's terminal keeps them: the scrollback lines followed by the screen's rows.
struct Grid {
  std::vector<Row> rows;
  Pos cursor;  // kept here for the screen that is not shown (the normal one under the alternate)
};

struct VTermDeleter {
  void operator()(VTerm* vt) const { vterm_free(vt); }
};

}  // namespace korvel::screen

namespace korvel {

struct Screen::Impl {
  Impl(int cols, int rows, std::size_t scrollback);

  void feed(const char* p, std::size_t n);
  void feed_chunk(const char* p, std::size_t n);
  void feed_library(const char* p, std::size_t n);
  void resize(int cols, int rows);
  void apply_pending_resize();
  std::string snapshot() const;

  screen::Grid& active() { return alt_shown ? alt : normal; }
  const screen::Grid& active() const { return alt_shown ? alt : normal; }
  screen::Row blank_row(const screen::Style& style) const;
  void push_scrollback(const screen::Row& row);
  void full_reset();
  void compact_clusters();
  // The cursor as the page's terminal has it: one past the last column while a wrap is pending.
  int cursor_col_with_wrap() const;

  std::size_t write_text(const char* p, std::size_t n);

  // Library callbacks.
  int on_putglyph(VTermGlyphInfo* info, VTermPos pos);
  int on_movecursor(VTermPos pos);
  int on_scrollrect(VTermRect rect, int downward, int rightward);
  int on_erase(VTermRect rect);
  int on_settermprop(VTermProp prop, VTermValue* val);
  int on_resize(int rows, int cols);

  int cols;
  int rows;
  std::size_t scrollback_limit;
  std::unique_ptr<VTerm, screen::VTermDeleter> vt;
  VTermState* state = nullptr;

  screen::Grid normal;
  screen::Grid alt;
  bool alt_shown = false;
  std::deque<screen::CompactLine> scrollback;
  mutable screen::Clusters clusters;
  screen::Tracker tracker;
  screen::Pos cursor;  // the library's cursor
  std::string carry;   // the start of a character the output has not finished

  bool printed = false;  // libvterm has a character to repeat
  // The width libvterm gave the last glyph it drew, which a REP would repeat (the start-up space is 1).
  int last_glyph_width = 1;
  screen::LibraryInput library_input;

  // Set while SU or DL is fed: the page's terminal drops those lines instead of keeping them.
  bool drop_lines = false;

  // Autowrap shows only as a glyph at column 0 right below the last one, with no cursor move between.
  bool wrap_armed = false;
  int last_glyph_row = -1;
  int last_glyph_end = 0;
  screen::Pos wrap_cursor;

  // A resize waits for the end of a sequence the output is in the middle of (rows, cols).
  std::optional<screen::Pos> pending_size;
  screen::Pos resize_from;  // the cursor before the margins were reset for the resize
};

}  // namespace korvel
