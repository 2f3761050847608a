// The screen over libvterm's state layer: libvterm parses and moves the cursor; the cells, the scrollback and
// every attribute are ours, kept as the page's terminal (xterm.js) keeps them, so that a snapshot redraws it
// exactly.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "screen/screen_internal.hpp"

namespace korvel {

using namespace screen;

namespace {

Screen::Impl* self(void* user) { return static_cast<Screen::Impl*>(user); }

int cb_putglyph(VTermGlyphInfo* info, VTermPos pos, void* user) { return self(user)->on_putglyph(info, pos); }
int cb_movecursor(VTermPos pos, VTermPos, int, void* user) { return self(user)->on_movecursor(pos); }
int cb_scrollrect(VTermRect rect, int downward, int rightward, void* user) {
  return self(user)->on_scrollrect(rect, downward, rightward);
}
int cb_moverect(VTermRect, VTermRect, void*) { return 1; }
int cb_erase(VTermRect rect, int, void* user) { return self(user)->on_erase(rect); }
int cb_initpen(void*) { return 1; }
int cb_setpenattr(VTermAttr, VTermValue*, void*) { return 1; }
int cb_settermprop(VTermProp prop, VTermValue* val, void* user) { return self(user)->on_settermprop(prop, val); }
int cb_bell(void*) { return 1; }
int cb_resize(int rows, int cols, VTermPos*, void* user) { return self(user)->on_resize(rows, cols); }
int cb_setlineinfo(int, const VTermLineInfo*, const VTermLineInfo*, void*) { return 1; }

const VTermStateCallbacks kCallbacks = {
    .putglyph = cb_putglyph,
    .movecursor = cb_movecursor,
    .scrollrect = cb_scrollrect,
    .moverect = cb_moverect,
    .erase = cb_erase,
    .initpen = cb_initpen,
    .setpenattr = cb_setpenattr,
    .settermprop = cb_settermprop,
    .bell = cb_bell,
    .resize = cb_resize,
    .setlineinfo = cb_setlineinfo,
};

// Answers to queries (device attributes, cursor reports) are the page's to give; the core's copy stays mute.
void discard_output(const char*, std::size_t, void*) {}

constexpr std::size_t kMaxClusters = 4096;

}  // namespace

Screen::Impl::Impl(int c, int r, std::size_t sb) : cols(std::max(c, 2)), rows(std::max(r, 1)), scrollback_limit(sb) {
  vt.reset(vterm_new(rows, cols));
  vterm_set_utf8(vt.get(), 1);
  vterm_output_set_callback(vt.get(), discard_output, nullptr);
  state = vterm_obtain_state(vt.get());
  // libvterm 0.1.4 loops for ever on a REP before its first character; one printed before anything is
  // watched (the reset below puts the cursor back) means no REP, however it reaches the library, can hang.
  vterm_state_reset(state, 1);
  vterm_input_write(vt.get(), " ", 1);
  vterm_state_set_callbacks(state, &kCallbacks, this);
  normal.rows.assign(static_cast<std::size_t>(rows), blank_row({}));
  vterm_state_reset(state, 1);
}

Row Screen::Impl::blank_row(const Style& style) const {
  Row row;
  row.cells.assign(static_cast<std::size_t>(cols), Cell{0, style, 1});
  return row;
}

void Screen::Impl::push_scrollback(const Row& row) {
  if (scrollback_limit == 0) return;
  scrollback.push_back(CompactLine::encode(row.cells, row.wrapped, clusters));
  while (scrollback.size() > scrollback_limit) scrollback.pop_front();
}

int Screen::Impl::cursor_col_with_wrap() const {
  const bool pending = wrap_armed && last_glyph_end >= cols && cursor == wrap_cursor && tracker.modes().autowrap;
  return pending ? cols : cursor.col;
}

void Screen::Impl::feed_library(const char* p, std::size_t n) {
  std::size_t from = 0;  // the start of the bytes not yet given
  std::size_t i = 0;
  while (i < n) {
    i += library_input.skip_text(p + i, n - i);
    if (i >= n) break;
    if (p[i] == 'b' && library_input.in_csi() && i > from) {
      vterm_input_write(vt.get(), p + from, i - from);
      from = i;
    }
    const auto action = library_input.step(static_cast<unsigned char>(p[i]), last_glyph_width >= 1);
    if (action != LibraryInput::Action::kPass) {
      if (i > from) vterm_input_write(vt.get(), p + from, i - from);
      if (action == LibraryInput::Action::kCancel) vterm_input_write(vt.get(), "\x18", 1);
      from = i + 1;
    }
    ++i;
  }
  if (n > from) vterm_input_write(vt.get(), p + from, n - from);
}

void Screen::Impl::feed(const char* p, std::size_t n) {
  if (!carry.empty()) {
    std::string joined = std::move(carry);
    carry.clear();
    joined.append(p, n);
    feed_chunk(joined.data(), joined.size());
    return;
  }
  feed_chunk(p, n);
}

void Screen::Impl::feed_chunk(const char* p, std::size_t n) {
  apply_pending_resize();
  std::size_t flushed = 0;
  std::size_t pos = 0;
  Seq seq;
  while (tracker.next(p, pos, n, seq)) {
    seq.start = std::clamp(seq.start, flushed, seq.end);
    if (seq.kind == SeqKind::kWideAsNarrow) {
      feed_library(p + flushed, seq.start - flushed);
      std::string stand_in;
      append_utf8(stand_in, narrow_stand_in(seq.cp));
      feed_library(stand_in.data(), stand_in.size());
    } else if (seq.kind == SeqKind::kText) {
      feed_library(p + flushed, seq.start - flushed);
      const std::size_t written = write_text(p + seq.start, seq.end - seq.start);
      feed_library(p + seq.start + written, seq.end - seq.start - written);
    } else if (seq.kind == SeqKind::kRepeat && !printed) {
      // Nothing to repeat yet; the CAN ends the part of it libvterm saw in an earlier read.
      feed_library(p + flushed, seq.start - flushed);
      feed_library("\x18", 1);
    } else if (seq.kind == SeqKind::kDrop) {
      feed_library(p + flushed, seq.start - flushed);
    } else if (seq.kind == SeqKind::kCancel) {
      feed_library(p + flushed, seq.start - flushed);
      feed_library("\x18", 1);
    } else if (seq.kind == SeqKind::kDropLines) {
      feed_library(p + flushed, seq.start - flushed);
      drop_lines = true;
      feed_library(p + seq.start, seq.end - seq.start);
      drop_lines = false;
    } else {
      feed_library(p + flushed, seq.end - flushed);
      tracker.apply(seq);
      if (seq.kind == SeqKind::kEraseScrollback) scrollback.clear();
      if (tracker.saw_full_reset()) full_reset();
    }
    flushed = pos = seq.end;
    apply_pending_resize();
  }
  const std::size_t end = tracker.cut() == std::string::npos ? n : tracker.cut();
  feed_library(p + flushed, end - flushed);
  carry.assign(p + end, n - end);
  if (clusters.size() > kMaxClusters) compact_clusters();
}

void Screen::Impl::full_reset() {
  alt_shown = false;
  alt.rows.clear();
  scrollback.clear();
  normal.rows.assign(static_cast<std::size_t>(rows), blank_row({}));
  wrap_armed = false;
}

void Screen::Impl::compact_clusters() {
  Clusters fresh;
  for (Grid* grid : {&normal, &alt}) {
    for (Row& row : grid->rows) {
      for (Cell& cell : row.cells) {
        if (cell.ch >= kClusterBase) cell.ch = fresh.intern(clusters.get(cell.ch));
      }
    }
  }
  clusters = std::move(fresh);
}

// Plain ASCII in the plain state, up to (not into) the row's last column: written straight into the row,
// then the library's cursor is moved past it. The run's last character is left to the library so that what
// it combines later marks, or repeats, is the right one.
std::size_t Screen::Impl::write_text(const char* p, std::size_t n) {
  const Modes& m = tracker.modes();
  if (m.insert || m.origin || m.side_margins || !m.autowrap || m.gl != 0 || m.charsets[0] != 'B') return 0;
  if (cursor.row < 0 || cursor.row >= rows || cursor.col < 0 || cursor_col_with_wrap() >= cols) return 0;
  const int col = cursor.col;
  const int count = std::min(static_cast<int>(n) - 1, cols - 1 - col);
  if (count < 8) return 0;
  Row& row = active().rows[static_cast<std::size_t>(cursor.row)];
  if (col == 0 && wrap_armed && cursor.row == last_glyph_row + 1) row.wrapped = true;
  const Style style = tracker.pen();
  auto& cells = row.cells;
  if (col > 0 && cells[col].width == 0) cells[col - 1] = Cell{0, style, 1};
  Cell* out = cells.data() + col;
  for (int k = 0; k < count; ++k) out[k] = Cell{static_cast<unsigned char>(p[k]), style, 1};
  const int end = col + count;
  if (cells[end].width == 0) cells[end] = Cell{0, style, 1};

  wrap_armed = true;
  last_glyph_row = cursor.row;
  last_glyph_end = end;
  wrap_cursor = {cursor.row, end};
  char move[32];
  const int len = std::snprintf(move, sizeof move, "\x1b[%d;%dH", cursor.row + 1, end + 1);
  feed_library(move, static_cast<std::size_t>(len));
  return static_cast<std::size_t>(count);
}

int Screen::Impl::on_putglyph(VTermGlyphInfo* info, VTermPos pos) {
  Grid& grid = active();
  if (pos.row < 0 || pos.row >= rows || pos.col < 0 || pos.col >= cols) return 1;
  Row& row = grid.rows[static_cast<std::size_t>(pos.row)];
  if (pos.col == 0 && wrap_armed && pos.row == last_glyph_row + 1) row.wrapped = true;

  char32_t ch = info->chars[0] >= 0x100000 ? from_stand_in(info->chars[0]) : info->chars[0];
  if (info->chars[0] != 0 && info->chars[1] != 0) {
    std::u32string chars;
    for (int i = 0; info->chars[i] != 0; ++i) chars.push_back(from_stand_in(info->chars[i]));
    ch = clusters.intern(chars);
  }
  const Style style = tracker.pen();
  const int width = std::clamp(info->width, 1, 2);
  auto& cells = row.cells;
  // Writing over half of a wide character leaves the other half empty.
  if (cells[pos.col].width == 0 && pos.col > 0) cells[pos.col - 1] = Cell{0, style, 1};
  cells[pos.col] = Cell{ch, style, static_cast<std::uint8_t>(width)};
  int end = pos.col + 1;
  if (width == 2 && end < cols) cells[end++] = Cell{0, style, 0};
  if (end < cols && cells[end].width == 0) cells[end] = Cell{0, style, 1};

  printed = true;
  last_glyph_width = info->width;
  wrap_armed = true;
  last_glyph_row = pos.row;
  last_glyph_end = pos.col + width;
  wrap_cursor = last_glyph_end >= cols ? Pos{pos.row, pos.col} : Pos{pos.row, pos.col + width};
  return 1;
}

int Screen::Impl::on_movecursor(VTermPos pos) {
  cursor = {pos.row, pos.col};
  if (wrap_armed && !(cursor == wrap_cursor)) wrap_armed = false;
  return 1;
}

int Screen::Impl::on_scrollrect(VTermRect rect, int downward, int rightward) {
  Grid& grid = active();
  rect.start_row = std::clamp(rect.start_row, 0, rows);
  rect.end_row = std::clamp(rect.end_row, rect.start_row, rows);
  rect.start_col = std::clamp(rect.start_col, 0, cols);
  rect.end_col = std::clamp(rect.end_col, rect.start_col, cols);
  const int height = rect.end_row - rect.start_row;
  const int width = rect.end_col - rect.start_col;
  if (height == 0 || width == 0) return 1;
  const Style erase = tracker.erase_style();
  auto& rs = grid.rows;

  if (rightward == 0 && width == cols) {
    const int n = std::min(std::abs(downward), height);
    auto first = rs.begin() + rect.start_row;
    auto last = rs.begin() + rect.end_row;
    if (downward > 0) {
      // Lines leaving the top of the whole screen go to the scrollback, as in the page's terminal.
      if (!alt_shown && rect.start_row == 0 && !drop_lines) {
        for (int i = 0; i < n; ++i) push_scrollback(rs[static_cast<std::size_t>(i)]);
      }
      std::rotate(first, first + n, last);
      for (auto it = last - n; it != last; ++it) {
        std::fill(it->cells.begin(), it->cells.end(), Cell{0, erase, 1});
        it->wrapped = false;
      }
      if (wrap_armed) last_glyph_row -= n;
    } else {
      std::rotate(first, last - n, last);
      for (auto it = first; it != first + n; ++it) {
        std::fill(it->cells.begin(), it->cells.end(), Cell{0, erase, 1});
        it->wrapped = false;
      }
      if (wrap_armed) last_glyph_row += n;
    }
    return 1;
  }

  // Part of the width (inserted or deleted characters, side margins): move cells inside the rectangle.
  const int dy = std::clamp(downward, -height, height);
  const int dx = std::clamp(rightward, -width, width);
  std::vector<std::vector<Cell>> copy;
  copy.reserve(static_cast<std::size_t>(height));
  for (int r = rect.start_row; r < rect.end_row; ++r) {
    const auto& cells = rs[static_cast<std::size_t>(r)].cells;
    copy.emplace_back(cells.begin() + rect.start_col, cells.begin() + rect.end_col);
  }
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      const int sr = r + dy;
      const int sc = c + dx;
      Cell value = (sr >= 0 && sr < height && sc >= 0 && sc < width) ? copy[sr][sc] : Cell{0, erase, 1};
      rs[static_cast<std::size_t>(rect.start_row + r)].cells[static_cast<std::size_t>(rect.start_col + c)] = value;
    }
  }
  return 1;
}

int Screen::Impl::on_erase(VTermRect rect) {
  Grid& grid = active();
  const Style erase = tracker.erase_style();
  const int r0 = std::clamp(rect.start_row, 0, rows);
  const int r1 = std::clamp(rect.end_row, r0, rows);
  const int c0 = std::clamp(rect.start_col, 0, cols);
  const int c1 = std::clamp(rect.end_col, c0, cols);
  for (int r = r0; r < r1; ++r) {
    Row& row = grid.rows[static_cast<std::size_t>(r)];
    std::fill(row.cells.begin() + c0, row.cells.begin() + c1, Cell{0, erase, 1});
    // Erasing from the first column clears the row's wrap, as in the page's terminal.
    if (c0 == 0) row.wrapped = false;
  }
  return 1;
}

int Screen::Impl::on_settermprop(VTermProp prop, VTermValue* val) {
  if (prop != VTERM_PROP_ALTSCREEN) return 1;
  const bool on = val->boolean != 0;
  if (on == alt_shown) return 1;
  if (on) {
    normal.cursor = {cursor.row, cursor_col_with_wrap()};
    alt.rows.assign(static_cast<std::size_t>(rows), blank_row({}));
  } else {
    alt.rows.clear();
    alt.rows.shrink_to_fit();
  }
  alt_shown = on;
  wrap_armed = false;
  return 1;
}

Screen::Screen(std::uint16_t cols, std::uint16_t rows, std::size_t scrollback)
    : impl_(std::make_unique<Impl>(cols, rows, scrollback)) {}
Screen::~Screen() = default;
Screen::Screen(Screen&&) noexcept = default;
Screen& Screen::operator=(Screen&&) noexcept = default;

void Screen::feed(std::string_view bytes) { impl_->feed(bytes.data(), bytes.size()); }
void Screen::resize(std::uint16_t cols, std::uint16_t rows) { impl_->resize(cols, rows); }
std::string Screen::snapshot() const { return impl_->snapshot(); }
std::uint16_t Screen::cols() const { return static_cast<std::uint16_t>(impl_->cols); }
std::uint16_t Screen::rows() const { return static_cast<std::uint16_t>(impl_->rows); }
std::size_t Screen::scrollback_lines() const { return impl_->scrollback.size(); }

std::size_t Screen::memory_bytes() const {
  const Impl& s = *impl_;
  std::size_t bytes = sizeof(Impl);
  for (const Grid* grid : {&s.normal, &s.alt}) {
    bytes += grid->rows.capacity() * sizeof(Row);
    for (const Row& row : grid->rows) bytes += row.cells.capacity() * sizeof(Cell);
  }
  // A deque keeps its elements in blocks; count the elements and what each holds on the heap.
  bytes += s.scrollback.size() * sizeof(CompactLine);
  for (const CompactLine& line : s.scrollback) bytes += line.memory() > 15 ? line.memory() + 1 : 0;
  return bytes;
}

}  // namespace korvel
