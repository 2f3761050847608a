#include "screen/library_input.hpp"

namespace korvel::screen {

LibraryInput::Action LibraryInput::step(unsigned char c, bool can_repeat) {
  // The bytes libvterm acts on in every state, before looking at the state.
  if (c == 0x00 || c == 0x7f) return Action::kPass;
  if (c == 0x18 || c == 0x1a) {  // CAN, SUB
    state_ = State::kNormal;
    return Action::kPass;
  }
  if (c == 0x1b) {
    intermediates_ = false;
    state_ = state_ == State::kString ? State::kEscInString : State::kEsc;
    return Action::kPass;
  }
  if (c == 0x07 && state_ == State::kString) {
    state_ = State::kNormal;
    return Action::kPass;
  }
  if (c < 0x20) return Action::kPass;  // executed in place, whatever the state

  switch (state_) {
    case State::kNormal:
    case State::kString:
      return Action::kPass;

    case State::kEscInString:
      if (c == 0x5c) {
        state_ = State::kNormal;
        return Action::kPass;
      }
      state_ = State::kEsc;
      [[fallthrough]];
    case State::kEsc:
      if (c == 'P' || c == ']') {
        state_ = State::kString;
      } else if (c == '[') {
        leader_ = false;
        state_ = State::kCsiLeader;
      } else if (c >= 0x20 && c <= 0x2f) {
        intermediates_ = true;
      } else if (c >= 0x30 && c < 0x7f) {
        state_ = State::kNormal;
      }
      // Anything else leaves libvterm in the escape.
      return Action::kPass;

    case State::kCsiLeader:
      if (c >= 0x3c && c <= 0x3f) {
        leader_ = true;
        return Action::kPass;
      }
      argi_ = 0;
      intermediates_ = false;
      state_ = State::kCsiArgs;
      [[fallthrough]];
    case State::kCsiArgs:
      if (c >= '0' && c <= '9') return Action::kPass;
      if (c == ';' || c == ':') {
        if (argi_ + 1 >= kMaxArgs) {
          cancelled_intermed_ = false;
          state_ = State::kCancelled;
          return Action::kCancel;
        }
        ++argi_;
        return Action::kPass;
      }
      state_ = State::kCsiIntermed;
      [[fallthrough]];
    case State::kCsiIntermed:
      if (c >= 0x20 && c <= 0x2f) {
        intermediates_ = true;
        return Action::kPass;
      }
      state_ = State::kNormal;
      if (c == 'b' && !leader_ && !intermediates_ && !can_repeat) return Action::kCancel;
      return Action::kPass;

    case State::kCancelled:
      // What libvterm would still have read as the CSI is not given to it as text either.
      if (!cancelled_intermed_ && ((c >= '0' && c <= '9') || c == ';' || c == ':')) return Action::kDrop;
      if (c >= 0x20 && c <= 0x2f) {
        cancelled_intermed_ = true;
        return Action::kDrop;
      }
      // Its final byte, or one that ends it as invalid: libvterm would have swallowed either.
      state_ = State::kNormal;
      return Action::kDrop;
  }
  return Action::kPass;
}

}  // namespace korvel::screen
