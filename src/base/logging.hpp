#pragma once
#include <spdlog/spdlog.h>

namespace korvel {

// Logging goes to standard error so that standard output stays free for machine-read lines
// (serve mode prints exactly one line there).
void init_logging();

}  // namespace korvel
