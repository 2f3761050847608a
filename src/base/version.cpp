#include "base/version.hpp"

namespace korvel {

// Defined for this file alone, so a release changes one object, not the whole build.
std::string_view version() { return KORVEL_VERSION; }

}  // namespace korvel
