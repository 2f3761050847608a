// Replays terminal output into a Screen and prints its snapshot, for the comparison against xterm.js
// (tests/screen/snapshot.test.mjs). Reads one JSON object from standard input:
//   {"cols": C, "rows": R, "scrollback": N, "ops": [{"data": BASE64} | {"resize": [C, R]}, ...]}
// and writes the snapshot's bytes to standard output.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "base/base64.hpp"
#include "screen/screen.hpp"

int main() {
  const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  const auto job = nlohmann::json::parse(input);
  korvel::Screen screen(job.at("cols").get<std::uint16_t>(), job.at("rows").get<std::uint16_t>(),
                        job.value("scrollback", korvel::Screen::kDefaultScrollback));
  for (const auto& op : job.at("ops")) {
    if (op.contains("resize")) {
      screen.resize(op["resize"][0].get<std::uint16_t>(), op["resize"][1].get<std::uint16_t>());
      continue;
    }
    auto bytes = korvel::base64::decode(op.at("data").get<std::string>());
    if (!bytes) {
      std::cerr << "bad base64\n";
      return 2;
    }
    screen.feed(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  }
  const std::string out = screen.snapshot();
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
