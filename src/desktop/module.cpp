// The entry point of korvel-desktop.so, the only symbol it exports; the program finds it with dlsym.
#include "desktop/desktop.hpp"
#include "desktop/host_internal.hpp"

extern "C" __attribute__((visibility("default"))) int korvel_desktop_main(int argc, char** argv) {
  return korvel::desktop::run_window(argc, argv);
}
