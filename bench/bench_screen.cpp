// The core's screens: memory per session and parse throughput, against libvterm's own screen layer fed the
// same bytes in the same run.
//
//   build/bench/bench_screen [--seconds S]
//
// Memory is the heap a session's screen holds (malloc's own count before and after), for a 200x50 terminal
// with 5,000 lines of scrollback: typical coloured output, and a worst case of a different colour in every
// cell. Throughput is MB of output parsed per CPU second for three kinds of output; the baseline is libvterm's
// VTermScreen (cells only, its scrollback discarded), which keeps neither the attributes the page needs nor a
// scrollback; its parser alone, with callbacks that do nothing, is the floor.
#include <malloc.h>
#include <vterm.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "screen/screen.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::size_t heap_in_use() { return mallinfo2().uordblks; }

std::string coloured_lines(int count, int cols, unsigned seed) {
  std::string out;
  const char* words[] = {"build", "src/screen/screen.cpp", "warning:", "unused", "variable", "ok", "PASS",
                         "test", "12.5ms", "libvterm", "→", "✓", "error[E0308]:", "expected", "found"};
  for (int i = 0; i < count; ++i) {
    int col = 0;
    seed = seed * 1103515245 + 12345;
    const int width = 40 + static_cast<int>((seed >> 8) % static_cast<unsigned>(cols - 40));
    while (col < width) {
      seed = seed * 1103515245 + 12345;
      const unsigned r = seed >> 16;
      if (r % 5 == 0) out += "\x1b[" + std::to_string(30 + r % 8) + "m";
      else if (r % 11 == 0) out += "\x1b[1;38;5;" + std::to_string(r % 256) + "m";
      else if (r % 13 == 0) out += "\x1b[2m";
      else if (r % 7 == 0) out += "\x1b[0m";
      const std::string word = words[r % (sizeof words / sizeof *words)];
      out += word;
      out += ' ';
      col += static_cast<int>(word.size()) + 1;
    }
    out += "\x1b[0m\r\n";
  }
  return out;
}

// Every cell its own truecolour: the most style runs a line can have.
std::string rainbow_lines(int count, int cols) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    for (int c = 0; c < cols; ++c) {
      out += "\x1b[38;2;" + std::to_string((i * 7 + c) % 256) + ";" + std::to_string(c % 256) + ";99m#";
    }
    out += "\x1b[0m\r\n";
  }
  return out;
}

std::string plain_lines(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += "2024-05-01 12:00:" + std::to_string(i % 60) + " INFO request " + std::to_string(i) +
           " served in 3ms from cache; user agent curl/8.0\r\n";
  }
  return out;
}

// A full-screen program's redraw: cursor moves, dim and coloured spans, erased line ends.
std::string redraw_frames(int count, int cols, int rows) {
  std::string out;
  for (int f = 0; f < count; ++f) {
    out += "\x1b[?2026h\x1b[H";
    for (int r = 0; r < rows; ++r) {
      out += "\x1b[" + std::to_string(r + 1) + ";1H";
      out += (r % 3 == 0) ? "\x1b[2m" : "\x1b[38;5;" + std::to_string(100 + r) + "m";
      const std::string text = "│ frame " + std::to_string(f) + " row " + std::to_string(r) + " ✻ thinking…";
      out += text;
      out += "\x1b[0m\x1b[K";
    }
    out += "\x1b[" + std::to_string(rows) + ";3H\x1b[?2026l";
    (void)cols;
  }
  return out;
}

struct Throughput {
  double ours;
  double baseline;
  double parse_only;
};

// The thread's CPU time: the machine is shared, and wall time would count other programs' turns.
double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double rate(const std::string& data, double seconds, const std::function<void(const char*, std::size_t)>& feed) {
  const double start = cpu_seconds();
  std::size_t bytes = 0;
  do {
    // Output arrives in pty-sized reads.
    for (std::size_t i = 0; i < data.size(); i += 4096) {
      const std::size_t n = std::min<std::size_t>(4096, data.size() - i);
      feed(data.data() + i, n);
    }
    bytes += data.size();
  } while (cpu_seconds() - start < seconds);
  return static_cast<double>(bytes) / 1e6 / (cpu_seconds() - start);
}

int sb_discard(int, const VTermScreenCell*, void*) { return 1; }

Throughput measure(const std::string& data, double seconds) {
  korvel::Screen screen(200, 50);
  const double ours = rate(data, seconds, [&](const char* p, std::size_t n) { screen.feed({p, n}); });

  VTerm* vt = vterm_new(50, 200);
  vterm_set_utf8(vt, 1);
  VTermScreen* vs = vterm_obtain_screen(vt);
  VTermScreenCallbacks callbacks{};
  callbacks.sb_pushline = sb_discard;
  vterm_screen_set_callbacks(vs, &callbacks, nullptr);
  vterm_screen_enable_altscreen(vs, 1);
  vterm_screen_reset(vs, 1);
  const double baseline = rate(data, seconds, [&](const char* p, std::size_t n) {
    vterm_input_write(vt, p, n);
    vterm_screen_flush_damage(vs);
  });
  vterm_free(vt);

  // The floor under any screen over libvterm: its parser and state with callbacks that do nothing.
  VTerm* bare = vterm_new(50, 200);
  vterm_set_utf8(bare, 1);
  VTermStateCallbacks none{};
  none.putglyph = [](VTermGlyphInfo*, VTermPos, void*) { return 1; };
  none.scrollrect = [](VTermRect, int, int, void*) { return 1; };
  none.erase = [](VTermRect, int, void*) { return 1; };
  VTermState* state = vterm_obtain_state(bare);
  vterm_state_set_callbacks(state, &none, nullptr);
  vterm_state_reset(state, 1);
  const double parse_only = rate(data, seconds, [&](const char* p, std::size_t n) { vterm_input_write(bare, p, n); });
  vterm_free(bare);
  return {ours, baseline, parse_only};
}

std::size_t session_memory(const std::string& output) {
  const std::size_t before = heap_in_use();
  auto* screen = new korvel::Screen(200, 50, 5000);
  screen->feed(output);
  const std::size_t after = heap_in_use();
  std::printf("    (the screen's own count: %.2f MiB, %zu scrollback lines)\n",
              static_cast<double>(screen->memory_bytes()) / (1 << 20), screen->scrollback_lines());
  delete screen;
  return after - before;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 2.0;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
  }

  std::printf("screen memory, 200x50 with 5,000 lines of scrollback (goal <= 4 MiB)\n");
  const double typical = static_cast<double>(session_memory(coloured_lines(5050, 200, 7))) / (1 << 20);
  std::printf("  typical coloured output: %.2f MiB\n", typical);
  const double worst = static_cast<double>(session_memory(rainbow_lines(5050, 200))) / (1 << 20);
  std::printf("  a truecolour change in every cell: %.2f MiB\n", worst);

  std::printf("\nparse throughput, MB per CPU second: ours, libvterm's own screen (ratio), libvterm's parser alone\n");
  const struct {
    const char* name;
    std::string data;
  } kinds[] = {
      {"plain log lines", plain_lines(40000)},
      {"coloured output", coloured_lines(20000, 200, 3)},
      {"full-screen redraws", redraw_frames(400, 200, 50)},
      {"zero bytes", std::string(4 << 20, '\0')},
  };
  for (const auto& kind : kinds) {
    const Throughput t = measure(kind.data, seconds);
    std::printf("  %-20s %8.1f  %8.1f (%.2f)  %8.1f\n", kind.name, t.ours, t.baseline, t.ours / t.baseline, t.parse_only);
  }
  return typical <= 4.0 ? 0 : 1;
}
