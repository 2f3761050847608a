/*
 * Installs a thread-safe colored stderr logger as the default, passing every level from trace up.
 */
#include "base/logging.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>

namespace korvel {

void init_logging() {
  auto logger = spdlog::stderr_color_mt("korvel");
  logger->set_level(spdlog::level::trace);
  spdlog::set_default_logger(logger);
}

}  // namespace korvel
