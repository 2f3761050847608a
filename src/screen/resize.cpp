// Resizing the way xterm.js does it, step for step, so that the core's rows and scrollback stay the page's
// after the page's terminal and the pty are resized together: rows move between the screen and the
// scrollback as there, and wrapped lines are rewrapped to the new width (except the lines holding the
// cursor, which the program redraws).
#include <algorithm>
#include <string>

#include "screen/screen_internal.hpp"

namespace korvel {

using namespace screen;

namespace {

const Cell kNull{};

// A line of the normal screen while it is resized: scrollback lines stay compact unless the rewrap needs
// their cells.
struct Line {
  CompactLine compact;
  std::vector<Cell> cells;
  bool expanded = false;
  bool wrapped = false;
};

class Lines {
 public:
  Lines(Clusters& clusters, int width) : clusters_(clusters), width_(width) {}

  std::vector<Line> v;

  std::vector<Cell>& cells(Line& line) {
    if (!line.expanded) {
      line.compact.decode(line.cells, width_, clusters_);
      line.compact = {};
      line.expanded = true;
    }
    return line.cells;
  }
  int trimmed(Line& line) { return line.expanded ? trimmed_length(line.cells) : line.compact.trimmed_length(); }
  int width_at(Line& line, int col) {
    auto& c = cells(line);
    return col >= 0 && col < static_cast<int>(c.size()) ? c[col].width : 1;
  }
  bool content_at(Line& line, int col) {
    auto& c = cells(line);
    return col >= 0 && col < static_cast<int>(c.size()) && c[col].ch != 0;
  }
  Line blank(int cols, bool wrapped) const {
    Line line;
    line.cells.assign(static_cast<std::size_t>(cols), kNull);
    line.expanded = true;
    line.wrapped = wrapped;
    return line;
  }

 private:
  Clusters& clusters_;
  int width_;
};

// Cells of line `i` of a wrapped group that carry over to the next line.
int wrapped_trimmed(Lines& lines, std::vector<Line*>& group, std::size_t i, int cols) {
  if (i == group.size() - 1) return lines.trimmed(*group[i]);
  const bool ends_in_null = !lines.content_at(*group[i], cols - 1) && lines.width_at(*group[i], cols - 1) == 1;
  const bool next_starts_wide = lines.width_at(*group[i + 1], 0) == 2;
  return ends_in_null && next_starts_wide ? cols - 1 : cols;
}

void copy_cells(Lines& lines, Line& dst, Line& src, int src_col, int dst_col, int n, bool reverse) {
  auto& d = lines.cells(dst);
  auto& s = lines.cells(src);
  auto at = [](std::vector<Cell>& v, int i) -> Cell { return i >= 0 && i < static_cast<int>(v.size()) ? v[i] : kNull; };
  auto put = [](std::vector<Cell>& v, int i, const Cell& c) {
    if (i >= 0 && i < static_cast<int>(v.size())) v[i] = c;
  };
  if (reverse) {
    for (int k = n - 1; k >= 0; --k) put(d, dst_col + k, at(s, src_col + k));
  } else {
    for (int k = 0; k < n; ++k) put(d, dst_col + k, at(s, src_col + k));
  }
}

struct Cursor {
  int x = 0;
  int y = 0;
};

// The normal screen: lines = scrollback + rows, ybase = where the rows start.
struct Normal {
  Lines& lines;
  int ybase;
  Cursor cur;
  std::size_t max_length;
};

void reflow_larger(Normal& b, int old_cols, int new_cols, int new_rows) {
  auto& L = b.lines.v;
  const int abs_y = b.ybase + b.cur.y;
  std::vector<std::pair<int, int>> to_remove;  // start, count
  for (int y = 0; y + 1 < static_cast<int>(L.size()); ++y) {
    int i = y + 1;
    if (!L[i].wrapped) continue;
    std::vector<Line*> group{&L[y]};
    while (i < static_cast<int>(L.size()) && L[i].wrapped) group.push_back(&L[i++]);
    if (abs_y >= y && abs_y < i) {
      y += static_cast<int>(group.size()) - 1;
      continue;
    }
    std::size_t dest_line = 0;
    int dest_col = wrapped_trimmed(b.lines, group, 0, old_cols);
    std::size_t src_line = 1;
    int src_col = 0;
    while (src_line < group.size()) {
      const int src_trimmed = wrapped_trimmed(b.lines, group, src_line, old_cols);
      const int n = std::min(src_trimmed - src_col, new_cols - dest_col);
      copy_cells(b.lines, *group[dest_line], *group[src_line], src_col, dest_col, n, false);
      dest_col += n;
      if (dest_col == new_cols) {
        ++dest_line;
        dest_col = 0;
      }
      src_col += n;
      if (src_col == src_trimmed) {
        ++src_line;
        src_col = 0;
      }
      // A wide character never straddles the new line end: it moves down.
      if (dest_col == 0 && dest_line != 0 && b.lines.width_at(*group[dest_line - 1], new_cols - 1) == 2) {
        copy_cells(b.lines, *group[dest_line], *group[dest_line - 1], new_cols - 1, dest_col++, 1, false);
        b.lines.cells(*group[dest_line - 1])[new_cols - 1] = kNull;
      }
    }
    {
      auto& c = b.lines.cells(*group[dest_line]);
      for (int k = dest_col; k < new_cols && k < static_cast<int>(c.size()); ++k) c[k] = kNull;
    }
    int count = 0;
    for (std::size_t k = group.size() - 1; k > 0; --k) {
      if (k > dest_line || b.lines.trimmed(*group[k]) == 0) ++count;
      else break;
    }
    if (count > 0) to_remove.emplace_back(y + static_cast<int>(group.size()) - count, count);
    y += static_cast<int>(group.size()) - 1;
  }
  if (to_remove.empty()) return;

  std::vector<Line> kept;
  kept.reserve(L.size());
  int removed = 0;
  std::size_t next = 0;
  for (int i = 0; i < static_cast<int>(L.size()); ++i) {
    if (next < to_remove.size() && to_remove[next].first == i) {
      i += to_remove[next].second - 1;
      removed += to_remove[next].second;
      ++next;
      continue;
    }
    kept.push_back(std::move(L[i]));
  }
  L = std::move(kept);

  for (int k = 0; k < removed; ++k) {
    if (b.ybase == 0) {
      if (b.cur.y > 0) --b.cur.y;
      if (static_cast<int>(L.size()) < new_rows) L.push_back(b.lines.blank(new_cols, false));
    } else {
      --b.ybase;
    }
  }
}

std::vector<int> new_line_lengths(Lines& lines, std::vector<Line*>& group, int old_cols, int new_cols) {
  std::vector<int> out;
  int needed = 0;
  for (std::size_t i = 0; i < group.size(); ++i) needed += wrapped_trimmed(lines, group, i, old_cols);
  int src_col = 0;
  std::size_t src_line = 0;
  int available = 0;
  while (available < needed) {
    if (needed - available < new_cols) {
      out.push_back(needed - available);
      break;
    }
    src_col += new_cols;
    const int old_trimmed = wrapped_trimmed(lines, group, src_line, old_cols);
    if (src_col > old_trimmed) {
      src_col -= old_trimmed;
      ++src_line;
    }
    const bool ends_wide = src_line < group.size() && lines.width_at(*group[src_line], src_col - 1) == 2;
    if (ends_wide) --src_col;
    const int length = ends_wide ? new_cols - 1 : new_cols;
    out.push_back(length);
    available += length;
  }
  return out;
}

void reflow_smaller(Normal& b, int old_cols, int new_cols, int new_rows) {
  auto& L = b.lines.v;
  const std::size_t original = L.size();
  std::vector<std::vector<Line>> inserts(original);  // new lines to go after line i
  int count_to_insert = 0;
  for (int y = static_cast<int>(L.size()) - 1; y >= 0; --y) {
    if (y >= static_cast<int>(L.size())) continue;
    if (!L[y].wrapped && b.lines.trimmed(L[y]) <= new_cols) continue;
    std::vector<Line*> group{&L[y]};
    while (group.front()->wrapped && y > 0) group.insert(group.begin(), &L[--y]);
    const int abs_y = b.ybase + b.cur.y;
    if (abs_y >= y && abs_y < y + static_cast<int>(group.size())) continue;

    const int last_length = b.lines.trimmed(*group.back());
    const std::vector<int> dest_lengths = new_line_lengths(b.lines, group, old_cols, new_cols);
    const int to_add = static_cast<int>(dest_lengths.size()) - static_cast<int>(group.size());
    int trimmed_lines;
    if (b.ybase == 0 && b.cur.y != static_cast<int>(L.size()) - 1) {
      trimmed_lines = std::max(0, b.cur.y - static_cast<int>(b.max_length) + to_add);
    } else {
      trimmed_lines = std::max(0, static_cast<int>(L.size()) - static_cast<int>(b.max_length) + to_add);
    }

    const std::size_t after = static_cast<std::size_t>(y) + group.size() - 1;
    std::vector<Line> added;
    for (int k = 0; k < to_add; ++k) added.push_back(b.lines.blank(old_cols, true));
    const std::size_t original_size = group.size();
    for (Line& line : added) group.push_back(&line);

    int dest_index = static_cast<int>(dest_lengths.size()) - 1;
    int dest_col = dest_lengths[dest_index];
    if (dest_col == 0) {
      --dest_index;
      dest_col = dest_index >= 0 ? dest_lengths[dest_index] : 0;
    }
    int src_index = static_cast<int>(original_size) - 1;
    int src_col = last_length;
    while (src_index >= 0) {
      const int n = std::min(src_col, dest_col);
      if (dest_index < 0 || dest_index >= static_cast<int>(group.size())) break;
      copy_cells(b.lines, *group[dest_index], *group[src_index], src_col - n, dest_col - n, n, true);
      dest_col -= n;
      if (dest_col == 0) {
        --dest_index;
        dest_col = dest_index >= 0 ? dest_lengths[dest_index] : 0;
      }
      src_col -= n;
      if (src_col == 0) {
        --src_index;
        src_col = wrapped_trimmed(b.lines, group, static_cast<std::size_t>(std::max(src_index, 0)), old_cols);
      }
    }
    for (std::size_t k = 0; k < group.size() && k < dest_lengths.size(); ++k) {
      if (dest_lengths[k] < new_cols) {
        auto& c = b.lines.cells(*group[k]);
        if (dest_lengths[k] < static_cast<int>(c.size())) c[dest_lengths[k]] = kNull;
      }
    }

    if (to_add > 0) {
      count_to_insert += to_add;
      if (after < inserts.size()) inserts[after] = std::move(added);
    }

    int adjust = to_add - trimmed_lines;
    while (adjust-- > 0) {
      if (b.ybase == 0) {
        if (b.cur.y < new_rows - 1) {
          ++b.cur.y;
          L.pop_back();
        } else {
          ++b.ybase;
        }
      } else if (b.ybase < std::min<int>(static_cast<int>(b.max_length),
                                         static_cast<int>(L.size()) + count_to_insert) - new_rows) {
        ++b.ybase;
      }
    }
  }
  if (count_to_insert == 0) return;

  std::vector<Line> out;
  out.reserve(L.size() + static_cast<std::size_t>(count_to_insert));
  for (std::size_t i = 0; i < L.size(); ++i) {
    out.push_back(std::move(L[i]));
    if (i < inserts.size()) {
      for (Line& line : inserts[i]) out.push_back(std::move(line));
    }
  }
  if (out.size() > b.max_length) out.erase(out.begin(), out.begin() + static_cast<long>(out.size() - b.max_length));
  L = std::move(out);
}

// Rows moving between the screen and the scrollback when the height changes, and the length limit.
void resize_rows(Lines& lines, int& ybase, Cursor& cur, std::size_t& max_length, std::size_t limit, int old_rows,
                 int new_rows, int width) {
  auto& L = lines.v;
  const std::size_t new_max = limit + static_cast<std::size_t>(new_rows);
  if (new_max > max_length) max_length = new_max;
  int add_to_y = 0;
  if (old_rows < new_rows) {
    for (int y = old_rows; y < new_rows; ++y) {
      if (static_cast<int>(L.size()) < new_rows + ybase) {
        if (ybase > 0 && static_cast<int>(L.size()) <= ybase + cur.y + add_to_y + 1) {
          --ybase;
          ++add_to_y;
        } else {
          L.push_back(lines.blank(width, false));
        }
      }
    }
  } else {
    for (int y = old_rows; y > new_rows; --y) {
      if (static_cast<int>(L.size()) > new_rows + ybase) {
        if (static_cast<int>(L.size()) > ybase + cur.y + 1) L.pop_back();
        else ++ybase;
      }
    }
  }
  if (new_max < max_length) {
    const long trim = static_cast<long>(L.size()) - static_cast<long>(new_max);
    if (trim > 0) {
      L.erase(L.begin(), L.begin() + trim);
      ybase = std::max(ybase - static_cast<int>(trim), 0);
    }
    max_length = new_max;
  }
  cur.y = std::min(cur.y, new_rows - 1) + add_to_y;
}

}  // namespace

int Screen::Impl::on_resize(int new_rows, int new_cols) {
  const int old_cols = cols;
  const int old_rows = rows;
  const int width = std::max(old_cols, new_cols);
  const Pos active_cursor = resize_from;

  // The normal screen, with its scrollback.
  {
    Lines lines(clusters, width);
    lines.v.reserve(scrollback.size() + normal.rows.size() + static_cast<std::size_t>(new_rows));
    for (CompactLine& c : scrollback) {
      Line line;
      line.wrapped = c.wrapped();
      line.compact = std::move(c);
      lines.v.push_back(std::move(line));
    }
    scrollback.clear();
    for (Row& r : normal.rows) {
      Line line;
      line.cells = std::move(r.cells);
      line.cells.resize(static_cast<std::size_t>(width), kNull);
      line.expanded = true;
      line.wrapped = r.wrapped;
      lines.v.push_back(std::move(line));
    }
    const Pos c = alt_shown ? normal.cursor : active_cursor;
    Normal b{lines, static_cast<int>(lines.v.size()) - old_rows, {c.col, c.row},
             scrollback_limit + static_cast<std::size_t>(old_rows)};
    resize_rows(lines, b.ybase, b.cur, b.max_length, scrollback_limit, old_rows, new_rows, width);
    b.cur.x = std::min(b.cur.x, new_cols - 1);
    if (scrollback_limit > 0 && new_cols != old_cols) {
      if (new_cols > old_cols) reflow_larger(b, old_cols, new_cols, new_rows);
      else reflow_smaller(b, old_cols, new_cols, new_rows);
    }
    auto& L = lines.v;
    const int ybase = std::clamp(b.ybase, 0, static_cast<int>(L.size()));
    for (int i = 0; i < ybase; ++i) {
      Line& line = L[i];
      if (line.expanded) {
        line.cells.resize(static_cast<std::size_t>(new_cols), kNull);
        scrollback.push_back(CompactLine::encode(line.cells, line.wrapped, clusters));
      } else if (line.compact.length() > new_cols) {
        lines.cells(line).resize(static_cast<std::size_t>(new_cols), kNull);
        scrollback.push_back(CompactLine::encode(line.cells, line.wrapped, clusters));
      } else {
        scrollback.push_back(std::move(line.compact));
      }
    }
    while (scrollback.size() > scrollback_limit) scrollback.pop_front();
    normal.rows.clear();
    for (int i = ybase; i < ybase + new_rows; ++i) {
      Row row;
      if (i < static_cast<int>(L.size())) {
        row.cells = std::move(lines.cells(L[i]));
        row.wrapped = L[i].wrapped;
      }
      row.cells.resize(static_cast<std::size_t>(new_cols), kNull);
      normal.rows.push_back(std::move(row));
    }
    normal.cursor = {std::clamp(b.cur.y, 0, new_rows - 1), std::clamp(b.cur.x, 0, new_cols - 1)};
  }

  // The alternate screen keeps no scrollback and is never rewrapped.
  if (alt_shown) {
    Lines lines(clusters, width);
    for (Row& r : alt.rows) {
      Line line;
      line.cells = std::move(r.cells);
      line.cells.resize(static_cast<std::size_t>(width), kNull);
      line.expanded = true;
      line.wrapped = r.wrapped;
      lines.v.push_back(std::move(line));
    }
    int ybase = 0;
    Cursor cur{active_cursor.col, active_cursor.row};
    std::size_t max_length = static_cast<std::size_t>(old_rows);
    resize_rows(lines, ybase, cur, max_length, 0, old_rows, new_rows, width);
    alt.rows.clear();
    for (int i = ybase; i < ybase + new_rows; ++i) {
      Row row;
      if (i < static_cast<int>(lines.v.size())) {
        row.cells = std::move(lines.v[i].cells);
        row.wrapped = lines.v[i].wrapped;
      }
      row.cells.resize(static_cast<std::size_t>(new_cols), kNull);
      alt.rows.push_back(std::move(row));
    }
    alt.cursor = {std::clamp(cur.y, 0, new_rows - 1), std::clamp(std::min(cur.x, new_cols - 1), 0, new_cols - 1)};
  }

  cols = new_cols;
  rows = new_rows;
  wrap_armed = false;
  return 1;
}

void Screen::Impl::resize(int new_cols, int new_rows) {
  pending_size = {std::max(new_rows, 1), std::max(new_cols, 2)};
  apply_pending_resize();
}

// Only between sequences: the page's terminal drops the margins on a resize, and libvterm, resized with
// margins set, can be left with a top margin below the bottom one (and then crashes scrolling them).
void Screen::Impl::apply_pending_resize() {
  if (!pending_size || !tracker.in_ground()) return;
  const Pos size = *pending_size;
  pending_size.reset();
  if (size.col == cols && size.row == rows) return;
  resize_from = {cursor.row, cursor_col_with_wrap()};
  feed_library("\x1b[r", 3);
  tracker.margins_reset();
  vterm_set_size(vt.get(), size.row, size.col);
  // The cursor goes where the rows took it.
  const Pos target = alt_shown ? alt.cursor : normal.cursor;
  const std::string place = "\x1b[" + std::to_string(target.row + 1) + ";" + std::to_string(target.col + 1) + "H";
  feed_library(place.data(), place.size());
}

}  // namespace korvel
