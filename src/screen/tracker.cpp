#include "screen/tracker.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace korvel::screen {

namespace {

// Characters libvterm 0.1.4 counts two cells wide (its tables follow a later Unicode) and xterm.js's
// default (Unicode 6) width table one: mostly emoji.
constexpr std::pair<char32_t, char32_t> kWideAsNarrow[] = {
    {0x231A, 0x231B}, {0x23E9, 0x23EC}, {0x23F0, 0x23F0}, {0x23F3, 0x23F3}, {0x25FD, 0x25FE},
    {0x2614, 0x2615}, {0x2648, 0x2653}, {0x267F, 0x267F}, {0x2693, 0x2693}, {0x26A1, 0x26A1},
    {0x26AA, 0x26AB}, {0x26BD, 0x26BE}, {0x26C4, 0x26C5}, {0x26CE, 0x26CE}, {0x26D4, 0x26D4},
    {0x26EA, 0x26EA}, {0x26F2, 0x26F3}, {0x26F5, 0x26F5}, {0x26FA, 0x26FA}, {0x26FD, 0x26FD},
    {0x2705, 0x2705}, {0x270A, 0x270B}, {0x2728, 0x2728}, {0x274C, 0x274C}, {0x274E, 0x274E},
    {0x2753, 0x2755}, {0x2757, 0x2757}, {0x2795, 0x2797}, {0x27B0, 0x27B0}, {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55}, {0xA960, 0xA97C}, {0x16FE0, 0x16FE0},
    {0x17000, 0x187EC}, {0x18800, 0x18AF2}, {0x1B000, 0x1B001}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F202}, {0x1F210, 0x1F23B}, {0x1F240, 0x1F248},
    {0x1F250, 0x1F251}, {0x1F300, 0x1F320}, {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393},
    {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E},
    {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567},
    {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5},
    {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6F6}, {0x1F910, 0x1F91E},
    {0x1F920, 0x1F927}, {0x1F930, 0x1F930}, {0x1F933, 0x1F93E}, {0x1F940, 0x1F94B}, {0x1F950, 0x1F95E},
    {0x1F980, 0x1F991}, {0x1F9C0, 0x1F9C0},
};

// Stand-ins live in the second private use plane, which libvterm counts narrow. The low 16 bits of the
// characters above never collide, so the mapping goes back unambiguously.
constexpr char32_t kStandInBase = 0x100000;

}  // namespace

bool wide_as_narrow(char32_t cp) {
  if (cp < 0x231A || cp > 0x1F9C0) return false;
  auto it = std::upper_bound(std::begin(kWideAsNarrow), std::end(kWideAsNarrow), cp,
                             [](char32_t c, const auto& r) { return c < r.first; });
  if (it == std::begin(kWideAsNarrow)) return false;
  --it;
  return cp <= it->second;
}

char32_t narrow_stand_in(char32_t cp) { return kStandInBase + (cp & 0xFFFF); }

char32_t from_stand_in(char32_t cp) {
  if (cp < kStandInBase || cp > kStandInBase + 0xFFFF) return cp;
  const char32_t low = cp - kStandInBase;
  if (wide_as_narrow(low)) return low;
  if (wide_as_narrow(0x10000 + low)) return 0x10000 + low;
  return cp;
}

bool Tracker::next(const char* p, std::size_t pos, std::size_t n, Seq& seq) {
  std::size_t i = pos;
  cut_ = std::string::npos;
  while (i < n) {
    const auto c = static_cast<unsigned char>(p[i]);
    switch (state_) {
      case State::kGround: {
        // Most output is text and controls none of which concern us: skip it in a tight loop, and report
        // long runs of printable ASCII, which the screen can write without the library.
        if (c == 0) {
          // NUL does nothing in either terminal: a long run of them is kept from the library.
          std::size_t j = i + 1;
          while (j + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, p + j, 8);
            if (word != 0) break;
            j += 8;
          }
          while (j < n && p[j] == 0) ++j;
          if (j - i >= 64) {
            seq = {SeqKind::kDrop, i, j};
            return true;
          }
          i = j;
          continue;
        }
        if (c < 0xC0 && c != 0x1B && c != 0x0E && c != 0x0F) {
          std::size_t run = (c >= 0x20 && c < 0x7F) ? i : n;
          ++i;
          while (i < n) {
            const auto d = static_cast<unsigned char>(p[i]);
            if (d >= 0x20 && d < 0x7F) {
              if (run == n) run = i;
              ++i;
              continue;
            }
            if (run != n && i - run >= kTextRun) {
              seq = {SeqKind::kText, run, i};
              return true;
            }
            run = n;
            if (d >= 0xC0 || d == 0x1B || d == 0x0E || d == 0x0F) break;
            ++i;
          }
          if (i == n && run != n && i - run >= kTextRun) {
            seq = {SeqKind::kText, run, i};
            return true;
          }
          continue;
        }
        if (c == 0x1B) {
          // An ESC that ends the chunk waits for what follows, so that a single shift can be kept out.
          if (i + 1 == n) {
            cut_ = i;
            return false;
          }
          state_ = State::kEscape;
          seq_start_ = i;
          carried_ = false;
          ++i;
          continue;
        }
        if (c == 0x0E) modes_.gl = 1;
        else if (c == 0x0F) modes_.gl = 0;
        if (c < 0xC0) {
          ++i;
          continue;
        }
        // libvterm mis-decodes a character split between two writes, so one cut short is held back whole.
        // Only characters from U+2000 on can be wide-as-narrow.
        const std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        if (i + len > n) {
          bool continues = true;
          for (std::size_t k = i + 1; k < n; ++k) continues = continues && (static_cast<unsigned char>(p[k]) & 0xC0) == 0x80;
          if (continues) {
            cut_ = i;
            return false;
          }
          ++i;
          continue;
        }
        char32_t cp = c & (c >= 0xF0 ? 0x07 : c >= 0xE0 ? 0x0F : 0x1F);
        bool valid = true;
        for (std::size_t k = 1; k < len; ++k) {
          const auto b = static_cast<unsigned char>(p[i + k]);
          if ((b & 0xC0) != 0x80) {
            valid = false;
            break;
          }
          cp = (cp << 6) | (b & 0x3F);
        }
        if (valid && c >= 0xE2 && wide_as_narrow(cp)) {
          seq = {SeqKind::kWideAsNarrow, i, i + len, cp};
          return true;
        }
        i += valid ? len : 1;
        continue;
      }
      case State::kEscape:
        ++i;
        if (c == 0x1B) {
          seq_start_ = i - 1;
          carried_ = false;
          continue;
        }
        if (c == 0x18 || c == 0x1A) {
          state_ = State::kGround;
          continue;
        }
        if (c < 0x20) continue;  // C0 controls run inside sequences
        if (c == '[') {
          state_ = State::kCsi;
          prefix_ = intermediate_ = final_ = 0;
          intermediates_ = 0;
          nparams_ = 0;
          separators_ = 0;
          param_open_ = false;
          continue;
        }
        if (c == ']') {
          state_ = State::kOsc;
          osc_.clear();
          osc_overflow_ = false;
          continue;
        }
        if (c == 'P' || c == 'X' || c == '^' || c == '_') {
          state_ = State::kString;
          continue;
        }
        if (c >= 0x20 && c <= 0x2F) {
          intermediate_ = static_cast<char>(c);
          state_ = State::kEscapeIntermediate;
          continue;
        }
        state_ = State::kGround;
        if ((c == 'N' || c == 'O') && !carried_ && seq_start_ >= pos && seq_start_ < i) {
          seq = {SeqKind::kDrop, seq_start_, i};
          return true;
        }
        if (c == '7' || c == '8' || c == '=' || c == '>' || c == 'c' || c == 'n' || c == 'o') {
          intermediate_ = 0;
          final_ = static_cast<char>(c);
          seq = {c == '7' ? SeqKind::kSaveCursor : c == '8' ? SeqKind::kRestoreCursor : SeqKind::kEscape,
                 start_from(pos), i};
          return true;
        }
        continue;
      case State::kEscapeIntermediate:
        ++i;
        if (c == 0x1B) {
          state_ = State::kEscape;
          seq_start_ = i - 1;
          carried_ = false;
          continue;
        }
        if (c < 0x20) continue;
        if (c <= 0x2F) {
          intermediate_ = static_cast<char>(c);
          continue;
        }
        state_ = State::kGround;
        // libvterm starts a control string or a CSI on these finals whatever came between (and loops for
        // ever on ESC ( [ b); the page's terminal ends the escape there, so the library never sees it.
        if (c == '[' || c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
          seq = {SeqKind::kCancel, start_from(pos), i};
          return true;
        }
        if (intermediate_ == '(' || intermediate_ == ')' || intermediate_ == '*' || intermediate_ == '+') {
          final_ = static_cast<char>(c);
          seq = {SeqKind::kEscape, start_from(pos), i};
          return true;
        }
        continue;
      case State::kCsi:
        ++i;
        if (c >= '0' && c <= '9') {
          if (!param_open_) {
            if (nparams_ < kMaxParams) {
              params_[nparams_] = 0;
              sub_[nparams_] = false;
              ++nparams_;
            }
            param_open_ = true;
          }
          if (nparams_ <= kMaxParams && intermediates_ == 0) {
            auto& v = params_[nparams_ - 1];
            v = std::min<std::int32_t>((v < 0 ? 0 : v) * 10 + (c - '0'), 0x7FFFFFF);
          }
          continue;
        }
        if (c == ';' || c == ':') {
          // libvterm 0.1.4 writes past its 16 arguments: a longer CSI is kept from it, whole.
          if (++separators_ >= 16) {
            state_ = State::kCsiSkip;
            seq = {SeqKind::kCancel, start_from(pos), i};
            seq_start_ = i;
            carried_ = false;
            return true;
          }
          // An empty parameter counts as 0 (missing); ':' starts a sub-parameter.
          if (!param_open_ && nparams_ < kMaxParams) {
            params_[nparams_] = -1;
            sub_[nparams_] = false;
            ++nparams_;
          }
          if (nparams_ < kMaxParams) {
            params_[nparams_] = -1;
            sub_[nparams_] = c == ':';
            ++nparams_;
          }
          param_open_ = true;
          continue;
        }
        if (c >= 0x3C && c <= 0x3F) {
          if (nparams_ == 0 && !param_open_) prefix_ = static_cast<char>(c);
          continue;
        }
        if (c >= 0x20 && c <= 0x2F) {
          intermediate_ = static_cast<char>(c);
          ++intermediates_;
          continue;
        }
        if (c == 0x1B) {
          state_ = State::kEscape;
          seq_start_ = i - 1;
          carried_ = false;
          continue;
        }
        if (c == 0x18 || c == 0x1A) {
          state_ = State::kGround;
          continue;
        }
        if (c < 0x20) continue;
        if (c >= 0x40 && c <= 0x7E) {
          state_ = State::kGround;
          final_ = static_cast<char>(c);
          SeqKind kind = SeqKind::kNone;
          const bool plain = prefix_ == 0 && intermediates_ == 0;
          switch (c) {
            case 'm':
              if (plain) kind = SeqKind::kSgr;
              break;
            case 'h':
            case 'l':
              if (intermediates_ == 0 && (prefix_ == 0 || prefix_ == '?')) kind = SeqKind::kMode;
              break;
            case 'r':
              if (plain) kind = SeqKind::kScrollRegion;
              break;
            case 'q':
              if (prefix_ == 0 && intermediates_ == 1 && intermediate_ == ' ') kind = SeqKind::kCursorStyle;
              break;
            case 'p':
              if (prefix_ == 0 && intermediates_ == 1 && intermediate_ == '!') kind = SeqKind::kSoftReset;
              break;
            case 's':
              if (plain) kind = SeqKind::kSaveCursor;
              break;
            case 'u':
              if (plain) kind = SeqKind::kRestoreCursor;
              break;
            case 'J':
              if (plain && nparams_ >= 1 && params_[0] == 3) kind = SeqKind::kEraseScrollback;
              break;
            case 'b':
              if (plain) kind = SeqKind::kRepeat;
              break;
            case 'S':
            case 'M':
              if (plain) kind = SeqKind::kDropLines;
              break;
            default:
              break;
          }
          if (kind != SeqKind::kNone) {
            seq = {kind, start_from(pos), i};
            return true;
          }
          continue;
        }
        continue;  // 0x7F and anything else is ignored
      case State::kCsiSkip:
        ++i;
        if ((c >= 0x40 && c <= 0x7E) || c == 0x18 || c == 0x1A) {
          state_ = State::kGround;
          seq = {SeqKind::kDrop, start_from(pos), i};
          return true;
        }
        if (c == 0x1B) {
          state_ = State::kEscape;
          seq = {SeqKind::kDrop, start_from(pos), i - 1};
          seq_start_ = i - 1;
          carried_ = false;
          return true;
        }
        if (i == n && start_from(pos) < n) {
          seq = {SeqKind::kDrop, start_from(pos), n};
          return true;
        }
        continue;
      case State::kOsc:
        ++i;
        if (c == 0x07) {
          state_ = State::kGround;
          seq = {SeqKind::kTitle, start_from(pos), i};
          return true;
        }
        if (c == 0x1B) {
          state_ = State::kOscEscape;
          continue;
        }
        if (c == 0x18 || c == 0x1A) {
          state_ = State::kGround;
          continue;
        }
        if (osc_.size() < 4096) osc_.push_back(static_cast<char>(c));
        else osc_overflow_ = true;
        continue;
      case State::kOscEscape:
        // ESC \ ends the string; any other ESC sequence ends it too and starts anew.
        if (c == '\\') {
          ++i;
          state_ = State::kGround;
          seq = {SeqKind::kTitle, start_from(pos), i};
          return true;
        }
        state_ = State::kEscape;
        seq_start_ = i > pos ? i - 1 : pos;
        carried_ = i == pos;
        seq = {SeqKind::kTitle, pos, i};
        return true;
      case State::kString:
        ++i;
        if (c == 0x1B) state_ = State::kStringEscape;
        else if (c == 0x18 || c == 0x1A) state_ = State::kGround;
        continue;
      case State::kStringEscape:
        if (c == '\\') {
          ++i;
          state_ = State::kGround;
          continue;
        }
        state_ = State::kEscape;
        seq_start_ = i > pos ? i - 1 : pos;
        carried_ = i == pos;
        continue;
    }
  }
  carried_ = state_ != State::kGround;
  return false;
}

void Tracker::reset() {
  pen_ = {};
  modes_ = {};
  saved_ = {};
  alt_ = false;
}

void Tracker::save(bool alt) {
  saved_[alt] = {pen_, modes_.charsets, modes_.gl};
}

void Tracker::restore(bool alt) {
  // Like the page's terminal: the colours and flags come back, the underline style stays as it is.
  const std::uint16_t underline = pen_.attrs & kUnderlineMask;
  pen_ = saved_[alt].pen;
  pen_.attrs = static_cast<std::uint16_t>((pen_.attrs & ~kUnderlineMask) | underline);
  modes_.charsets = saved_[alt].charsets;
  modes_.gl = saved_[alt].gl;
}

void Tracker::apply(const Seq& seq) {
  const bool alt = alt_;
  switch (seq.kind) {
    case SeqKind::kSgr:
      sgr();
      break;
    case SeqKind::kMode:
      set_mode(final_ == 'h');
      break;
    case SeqKind::kEscape:
      switch (final_) {
        case '=': modes_.app_keypad = true; break;
        case '>': modes_.app_keypad = false; break;
        case 'c':
          reset();
          full_reset_ = true;
          break;
        case 'n': modes_.gl = 2; break;
        case 'o': modes_.gl = 3; break;
        default: {
          const int g = intermediate_ == '(' ? 0 : intermediate_ == ')' ? 1 : intermediate_ == '*' ? 2 : 3;
          modes_.charsets[g] = final_;
          break;
        }
      }
      break;
    case SeqKind::kScrollRegion:
      modes_.scroll_top = nparams_ >= 1 && params_[0] > 0 ? params_[0] : 0;
      modes_.scroll_bottom = nparams_ >= 2 && params_[1] > 0 ? params_[1] : 0;
      break;
    case SeqKind::kCursorStyle: {
      const int v = nparams_ >= 1 && params_[0] > 0 ? params_[0] : (nparams_ == 0 ? 1 : 0);
      modes_.cursor_style = v <= 6 ? v : modes_.cursor_style;
      break;
    }
    case SeqKind::kSoftReset: {
      const Modes kept = modes_;
      modes_ = {};
      // What a soft reset leaves alone.
      modes_.mouse_protocol = kept.mouse_protocol;
      modes_.mouse_encoding = kept.mouse_encoding;
      modes_.focus_events = kept.focus_events;
      modes_.bracketed_paste = kept.bracketed_paste;
      modes_.cursor_style = kept.cursor_style;
      modes_.cursor_blink = kept.cursor_blink;
      pen_ = {};
      saved_[alt] = {};
      break;
    }
    case SeqKind::kSaveCursor:
      save(alt);
      break;
    case SeqKind::kRestoreCursor:
      restore(alt);
      break;
    case SeqKind::kTitle:
      if (!osc_overflow_ && osc_.size() >= 2 && (osc_[0] == '0' || osc_[0] == '2') && osc_[1] == ';') {
        title_ = osc_.substr(2);
      }
      break;
    default:
      break;
  }
}

void Tracker::set_mode(bool on) {
  for (int k = 0; k < nparams_; ++k) {
    if (sub_[k]) continue;
    const int m = params_[k];
    if (prefix_ == 0) {
      if (m == 4) modes_.insert = on;
      else if (m == 20) modes_.newline = on;
      continue;
    }
    switch (m) {
      case 1: modes_.app_cursor = on; break;
      case 6: modes_.origin = on; break;
      case 7: modes_.autowrap = on; break;
      case 12: modes_.cursor_blink = on; break;
      case 25: modes_.cursor_hidden = !on; break;
      case 45: modes_.reverse_wrap = on; break;
      case 66: modes_.app_keypad = on; break;
      case 69: modes_.side_margins = on; break;
      case 9:
      case 1000:
      case 1002:
      case 1003: modes_.mouse_protocol = on ? m : 0; break;
      case 1004: modes_.focus_events = on; break;
      case 1006:
      case 1016: modes_.mouse_encoding = on ? m : 0; break;
      case 2004: modes_.bracketed_paste = on; break;
      case 1048:
        if (on) save(alt_);
        else restore(alt_);
        break;
      case 1049:
        if (on) {
          save(false);
          alt_ = true;
        } else {
          alt_ = false;
          restore(false);
        }
        break;
      case 1047: alt_ = on; break;
      default: break;
    }
  }
}

void Tracker::sgr() {
  Style& s = pen_;
  auto set_underline = [&](int style) {
    s.attrs = static_cast<std::uint16_t>((s.attrs & ~kUnderlineMask) | (style << kUnderlineShift));
  };
  if (nparams_ == 0) {
    s = {};
    return;
  }
  for (int k = 0; k < nparams_; ++k) {
    if (sub_[k]) continue;
    const int p = params_[k] < 0 ? 0 : params_[k];
    if (p >= 30 && p <= 37) s.fg = kPalette16 | static_cast<std::uint32_t>(p - 30);
    else if (p >= 40 && p <= 47) s.bg = kPalette16 | static_cast<std::uint32_t>(p - 40);
    else if (p >= 90 && p <= 97) s.fg = kPalette16 | static_cast<std::uint32_t>(p - 90 + 8);
    else if (p >= 100 && p <= 107) s.bg = kPalette16 | static_cast<std::uint32_t>(p - 100 + 8);
    else switch (p) {
      case 0: s = {}; break;
      case 1: s.attrs |= kBold; break;
      case 2: s.attrs |= kDim; break;
      case 3: s.attrs |= kItalic; break;
      case 4: {
        int style = 1;
        if (k + 1 < nparams_ && sub_[k + 1]) style = params_[k + 1] < 0 ? 0 : params_[k + 1];
        if (style > 5) style = 1;
        set_underline(style);
        break;
      }
      case 5: s.attrs |= kBlink; break;
      case 7: s.attrs |= kInverse; break;
      case 8: s.attrs |= kInvisible; break;
      case 9: s.attrs |= kStrike; break;
      case 21: set_underline(2); break;
      case 22: s.attrs &= ~(kBold | kDim); break;
      case 23: s.attrs &= ~kItalic; break;
      case 24: set_underline(0); break;
      case 25: s.attrs &= ~kBlink; break;
      case 27: s.attrs &= ~kInverse; break;
      case 28: s.attrs &= ~kInvisible; break;
      case 29: s.attrs &= ~kStrike; break;
      case 39: s.fg = 0; break;
      case 49: s.bg = 0; break;
      case 53: s.attrs |= kOverline; break;
      case 55: s.attrs &= ~kOverline; break;
      case 38:
      case 48:
      case 58: {
        // 38;5;N and 38;2;R;G;B, or with ':' as 38:5:N and 38:2:CS:R:G:B (the colour space slot may
        // be empty, never left out: the page's terminal reads 38:2:R:G:B as R the colour space).
        std::int32_t v[5] = {-1, -1, -1, -1, -1};
        int used = 0;
        if (k + 1 < nparams_ && sub_[k + 1]) {
          int n = 0;
          for (int j = k + 1; j < nparams_ && sub_[j]; ++j, ++used) {
            if (n < 5) v[n++] = params_[j];
          }
          if (v[0] == 2) v[1] = v[2], v[2] = v[3], v[3] = v[4];
        } else if (k + 1 < nparams_) {
          v[0] = params_[k + 1];
          const int need = v[0] == 5 ? 1 : v[0] == 2 ? 3 : 0;
          for (int q = 0; q < need && k + 2 + q < nparams_; ++q) v[1 + q] = params_[k + 2 + q];
          used = std::min(1 + need, nparams_ - k - 1);
        }
        std::uint32_t color = 0;
        bool ok = false;
        auto c8 = [](std::int32_t x) { return static_cast<std::uint32_t>(x < 0 ? 0 : x & 0xFF); };
        if (v[0] == 5) {
          color = kPalette256 | c8(v[1]);
          ok = true;
        } else if (v[0] == 2) {
          color = kRgb | (c8(v[1]) << 16) | (c8(v[2]) << 8) | c8(v[3]);
          ok = true;
        }
        if (ok && p == 38) s.fg = color;
        else if (ok && p == 48) s.bg = color;
        k += used;
        break;
      }
      default: break;
    }
  }
}

}  // namespace korvel::screen
