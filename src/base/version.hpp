#pragma once
#include <string_view>

namespace korvel {

// The program's version, from project(VERSION) in CMakeLists.txt: the one place it is written.
std::string_view version();

}  // namespace korvel
