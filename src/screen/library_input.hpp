#pragma once
// libvterm 0.1.4's parser, followed byte for byte ahead of it. The tracker reads the output as the page's
// terminal does, and where the two parsers part (an escape that libvterm carries on into a CSI, a byte it
// skips inside one) the tracker cannot know what libvterm is in. This copy of libvterm's own states can,
// so the two faults of that version are kept from it however a sequence reaches it: a CSI with more than
// 16 arguments, which it writes past its argument array, and a REP of a glyph that is not at least one
// cell wide, which it repeats for ever.
#include <cstddef>
#include <cstdint>

namespace korvel::screen {

class LibraryInput {
 public:
  enum class Action : std::uint8_t {
    kPass,    // give the byte to libvterm
    kCancel,  // give it a CAN instead: the sequence is dropped from here on
    kDrop,    // give it nothing: the rest of a cancelled sequence
  };

  // What to do with the next byte. `can_repeat` says whether the glyph libvterm would repeat is at least
  // one cell wide.
  Action step(unsigned char c, bool can_repeat);

  // Inside a CSI, where a `b` may be a REP: what libvterm drew up to here decides `can_repeat`.
  bool in_csi() const { return state_ == State::kCsiLeader || state_ == State::kCsiArgs || state_ == State::kCsiIntermed; }

  // Where the next byte that could change the state is, from `p` up to `n` (`n` when there is none): in
  // plain text only C0 controls matter.
  std::size_t skip_text(const char* p, std::size_t n) const {
    if (state_ != State::kNormal) return 0;
    std::size_t i = 0;
    while (i < n && static_cast<unsigned char>(p[i]) >= 0x20) ++i;
    return i;
  }

 private:
  enum class State : std::uint8_t { kNormal, kEsc, kCsiLeader, kCsiArgs, kCsiIntermed, kString, kEscInString, kCancelled };

  static constexpr int kMaxArgs = 16;  // libvterm's CSI_ARGS_MAX

  State state_ = State::kNormal;
  bool intermediates_ = false;  // in an escape or a CSI
  bool leader_ = false;
  int argi_ = 0;
  bool cancelled_intermed_ = false;  // the cancelled CSI reached its intermediate bytes
};

}  // namespace korvel::screen
