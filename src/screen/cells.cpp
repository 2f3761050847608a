#include "screen/cells.hpp"

#include <algorithm>
#include <cstring>

namespace korvel::screen {

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

namespace {

// Only what append_utf8 wrote is read back.
char32_t read_utf8(const char*& p) {
  const auto b = static_cast<unsigned char>(*p++);
  if (b < 0x80) return b;
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
  char32_t cp = b & (0x3F >> extra);
  while (extra-- > 0) cp = (cp << 6) | (static_cast<unsigned char>(*p++) & 0x3F);
  return cp;
}

std::uint32_t get_varint(const char*& p) {
  std::uint32_t v = 0;
  int shift = 0;
  while (true) {
    const auto b = static_cast<unsigned char>(*p++);
    v |= static_cast<std::uint32_t>(b & 0x7F) << shift;
    if (b < 0x80) return v;
    shift += 7;
  }
}

// A style is one byte of flags saying which fields follow, so that a plain run costs two bytes.
Style get_style(const char*& p) {
  const auto flags = static_cast<unsigned char>(*p++);
  Style s;
  auto get32 = [&] {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    p += 4;
    return v;
  };
  if (flags & 1) s.fg = get32();
  if (flags & 2) s.bg = get32();
  if (flags & 4) s.attrs = static_cast<std::uint16_t>(get_varint(p));
  return s;
}

}  // namespace

int trimmed_length(const std::vector<Cell>& cells) {
  for (int i = static_cast<int>(cells.size()) - 1; i >= 0; --i) {
    const Cell& c = cells[i];
    if (c.ch != 0) return i + (c.width == 2 ? 2 : 1);
  }
  return 0;
}

CompactLine CompactLine::encode(const std::vector<Cell>& cells, bool wrapped, const Clusters& clusters) {
  CompactLine line;
  line.wrapped_ = wrapped;
  int end = static_cast<int>(cells.size());
  while (end > 0 && cells[end - 1].empty() && cells[end - 1].bg == 0) --end;
  line.cells_ = static_cast<std::uint16_t>(end);
  line.content_end_ = static_cast<std::uint16_t>(std::min(screen::trimmed_length(cells), end));

  // Written through raw pointers into buffers sized for the worst case: this runs for every line that
  // scrolls off, under floods.
  thread_local std::string runs;
  thread_local std::string text;
  runs.resize(static_cast<std::size_t>(end) * 24 + 16);
  text.resize(static_cast<std::size_t>(end) * 32 + 16);
  char* r = runs.data();
  char* t = text.data();
  auto varint = [](char*& o, std::uint32_t v) {
    while (v >= 0x80) {
      *o++ = static_cast<char>(0x80 | (v & 0x7F));
      v >>= 7;
    }
    *o++ = static_cast<char>(v);
  };
  auto utf8 = [](char*& o, char32_t cp) {
    if (cp < 0x80) {
      *o++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
      *o++ = static_cast<char>(0xC0 | (cp >> 6));
      *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *o++ = static_cast<char>(0xE0 | (cp >> 12));
      *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *o++ = static_cast<char>(0xF0 | (cp >> 18));
      *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
  };
  int i = 0;
  while (i < end) {
    const Style style = cells[i].style();
    int j = i;
    while (j < end && cells[j].same_style(style)) ++j;
    varint(r, static_cast<std::uint32_t>(j - i));
    *r++ = static_cast<char>((style.fg ? 1 : 0) | (style.bg ? 2 : 0) | (style.attrs ? 4 : 0));
    if (style.fg) {
      std::memcpy(r, &style.fg, 4);
      r += 4;
    }
    if (style.bg) {
      std::memcpy(r, &style.bg, 4);
      r += 4;
    }
    if (style.attrs) varint(r, style.attrs);
    ++line.runs_;
    for (int k = i; k < j; ++k) {
      const Cell& c = cells[k];
      if (c.width == 0) continue;  // the second half of a wide character, implied by the first
      if (c.ch == 0) {
        *t++ = '\0';
        continue;
      }
      if (c.width == 2) *t++ = '\x01';
      if (c.ch >= kClusterBase) {
        const auto chars = clusters.get(c.ch);
        // A cluster's text may be longer than the worst case counted per cell.
        const std::size_t used = static_cast<std::size_t>(t - text.data());
        text.resize(text.size() + chars.size() * 4 + 2);
        t = text.data() + used;
        *t++ = '\x02';
        *t++ = static_cast<char>(chars.size());
        for (char32_t cp : chars) utf8(t, cp);
      } else {
        utf8(t, c.ch);
      }
    }
    i = j;
  }
  const std::size_t run_bytes = static_cast<std::size_t>(r - runs.data());
  const std::size_t text_bytes = static_cast<std::size_t>(t - text.data());
  line.bytes_.reserve(run_bytes + text_bytes);
  line.bytes_.assign(runs.data(), run_bytes);
  line.bytes_.append(text.data(), text_bytes);
  return line;
}
void CompactLine::decode(std::vector<Cell>& out, int cols, Clusters& clusters) const {
  out.assign(static_cast<std::size_t>(std::max<int>(cols, cells_)), Cell{});
  const char* runs = bytes_.data();
  // The text starts after the runs; walk them once to find it.
  const char* p = runs;
  struct Run {
    std::uint32_t count;
    Style style;
  };
  std::vector<Run> list;
  list.reserve(runs_);
  for (int r = 0; r < runs_; ++r) {
    const std::uint32_t count = get_varint(p);
    list.push_back({count, get_style(p)});
  }
  const char* text = p;
  int col = 0;
  std::u32string chars;
  for (const Run& run : list) {
    const int stop = col + static_cast<int>(run.count);
    while (col < stop) {
      Cell& c = out[col];
      c.fg = run.style.fg;
      c.bg = run.style.bg;
      c.attrs = run.style.attrs;
      const char tag = *text;
      if (tag == '\0') {
        ++text;
        ++col;
        continue;
      }
      std::uint8_t width = 1;
      if (tag == '\x01') {
        width = 2;
        ++text;
      }
      if (*text == '\x02') {
        ++text;
        const int n = static_cast<unsigned char>(*text++);
        chars.clear();
        for (int k = 0; k < n; ++k) chars.push_back(read_utf8(text));
        c.ch = clusters.intern(chars);
      } else {
        c.ch = read_utf8(text);
      }
      c.width = width;
      ++col;
      if (width == 2 && col < static_cast<int>(out.size())) {
        out[col] = Cell{0, run.style, 0};
        ++col;
      }
    }
  }
  if (static_cast<int>(out.size()) > cols) out.resize(static_cast<std::size_t>(cols));
}

char32_t Clusters::intern(std::u32string_view chars) {
  for (std::size_t i = list_.size(); i-- > 0 && list_.size() - i <= 64;) {
    if (list_[i] == chars) return kClusterBase + static_cast<char32_t>(i);
  }
  list_.emplace_back(chars);
  return kClusterBase + static_cast<char32_t>(list_.size() - 1);
}

std::u32string_view Clusters::get(char32_t id) const {
  const std::size_t i = id - kClusterBase;
  if (i >= list_.size()) return U" ";
  return list_[i];
}

}  // namespace korvel::screen
