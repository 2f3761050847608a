#pragma once
#include <string>

namespace korvel {

// The system's description of an errno value, in the form users of the other platforms' builds see:
// "No such file or directory (os error 2)".
std::string os_error_text(int err);

}  // namespace korvel
