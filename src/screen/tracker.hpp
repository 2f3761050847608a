#pragma once
// Reads the escape sequences the emulator library does not report (or reports differently from the page's
// terminal), ahead of it: the pen with every SGR attribute, the input and mouse modes, the title, the
// character sets. The screen feeds the library up to the end of each sequence found here and then applies
// it, so that text after an SGR is drawn with it.
#include <array>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "screen/cells.hpp"

namespace korvel::screen {

struct Modes {
  bool app_cursor = false;      // DECCKM, ?1
  bool app_keypad = false;      // DECKPAM, ESC = (and ?66)
  bool origin = false;          // DECOM, ?6
  bool autowrap = true;         // DECAWM, ?7
  bool insert = false;          // IRM, 4
  bool newline = false;         // LNM, 20
  bool cursor_hidden = false;   // DECTCEM, ?25
  bool bracketed_paste = false; // ?2004
  bool focus_events = false;    // ?1004
  bool reverse_wrap = false;    // ?45
  bool side_margins = false;    // DECLRMM, ?69 (libvterm's only)
  int mouse_protocol = 0;       // 0, 9, 1000, 1002 or 1003
  int mouse_encoding = 0;       // 0 (the default), 1006 or 1016
  int cursor_style = 0;         // DECSCUSR 1..6, 0 when never set
  int cursor_blink = -1;        // ?12: -1 never set
  int scroll_top = 0;           // DECSTBM as given, 1-based; 0 and 0 mean the whole screen
  int scroll_bottom = 0;
  std::array<char, 4> charsets{'B', 'B', 'B', 'B'};
  int gl = 0;                   // the set invoked into GL by SI / SO / LS2 / LS3
};

struct Saved {
  Style pen;
  std::array<char, 4> charsets{'B', 'B', 'B', 'B'};
  int gl = 0;
};

enum class SeqKind : std::uint8_t {
  kNone,
  kSgr,
  kMode,          // SM / RM / DECSET / DECRST
  kEscape,        // an ESC sequence that changes tracked state
  kScrollRegion,
  kCursorStyle,
  kSoftReset,
  kSaveCursor,
  kRestoreCursor,
  kEraseScrollback,  // ED 3
  kDropLines,        // SU or DL: lines leave without entering the scrollback
  kTitle,
  kWideAsNarrow,     // a character the library counts wide and the page narrow
  kText,             // a run of printable ASCII
  kRepeat,           // REP: libvterm 0.1.4 loops for ever on one before any character
  kCancel,           // an escape libvterm would read as the start of a CSI or a string: kept from it, and a
                     // CAN ends the part of it the library saw in an earlier read
  kDrop,             // kept from the library: single shifts (ESC N, ESC O), which the page's terminal
                     // ignores, and long runs of NUL
};

struct Seq {
  SeqKind kind = SeqKind::kNone;
  std::size_t start = 0;  // where it began in this chunk (0 when it began in an earlier one)
  std::size_t end = 0;    // just past its last byte
  char32_t cp = 0;        // kWideAsNarrow
};

class Tracker {
 public:
  // Runs of printable ASCII at least this long are reported as text.
  static constexpr std::size_t kTextRun = 16;

  // Scans from `pos` to the next sequence worth acting on; false when none completes before `n`.
  bool next(const char* p, std::size_t pos, std::size_t n, Seq& seq);
  // Where the last `next` stopped short of a character cut by the end of the chunk (or `npos`): the
  // screen holds those bytes back until the rest arrives.
  std::size_t cut() const { return cut_; }

  // Updates the tracked state for a sequence `next` reported.
  void apply(const Seq& seq);

  void reset();  // RIS
  void margins_reset() { modes_.scroll_top = modes_.scroll_bottom = 0; }
  bool in_ground() const { return state_ == State::kGround; }
  bool saw_full_reset() {
    const bool r = full_reset_;
    full_reset_ = false;
    return r;
  }
  // The alternate screen is shown (?1047 / ?1049, the modes the library switches screens on).
  bool alt() const { return alt_; }
  const Style& pen() const { return pen_; }
  const Modes& modes() const { return modes_; }
  const std::string& title() const { return title_; }
  // Erased cells keep only the background, as in the page's terminal.
  Style erase_style() const { return Style{0, pen_.bg, 0}; }

 private:
  enum class State : std::uint8_t { kGround, kEscape, kEscapeIntermediate, kCsi, kCsiSkip, kOsc, kString, kStringEscape, kOscEscape };

  void sgr();
  void set_mode(bool on);
  void save(bool alt);
  void restore(bool alt);

  State state_ = State::kGround;
  std::size_t seq_start_ = 0;
  // The sequence being read began in an earlier chunk: seq_start_ indexes that chunk, not this one.
  bool carried_ = false;
  std::size_t start_from(std::size_t pos) const { return carried_ ? pos : std::max(seq_start_, pos); }
  // The sequence being read.
  char prefix_ = 0;        // CSI private marker
  char intermediate_ = 0;  // the last intermediate byte
  int intermediates_ = 0;
  int separators_ = 0;
  char final_ = 0;
  static constexpr int kMaxParams = 32;
  std::array<std::int32_t, kMaxParams> params_{};
  std::array<bool, kMaxParams> sub_{};  // params_[i] is a sub-parameter (after ':') of the one before
  int nparams_ = 0;
  bool param_open_ = false;
  std::string osc_;
  bool osc_overflow_ = false;

  Style pen_;
  Modes modes_;
  std::array<Saved, 2> saved_{};
  std::string title_;
  bool alt_ = false;
  bool full_reset_ = false;
  std::size_t cut_ = std::string::npos;
};

// Whether the emulator library counts `cp` two cells wide where the page's terminal counts one.
bool wide_as_narrow(char32_t cp);
// The narrow stand-in fed to the library for such a character, and back.
char32_t narrow_stand_in(char32_t cp);
char32_t from_stand_in(char32_t cp);

}  // namespace korvel::screen
