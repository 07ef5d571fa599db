// Figures of the window front-end under a private Xvfb: the time from start
// to the PIN prompt being on screen, processor time while it waits at the
// prompt, and peak resident memory. Usage: window_figures [seconds]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/process.h"
#include "support/screen_capture.h"
#include "support/x_session.h"

namespace {

using namespace std::chrono;

// utime + stime of a process, in clock ticks.
long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(all.substr(all.rfind(')') + 2));
  std::string f;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::stol(f);
    if (i == 15) stime = std::stol(f);
  }
  return utime + stime;
}

std::string status_field(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(name + ":", 0) == 0) return line.substr(name.size() + 1);
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  testsupport::XvfbSession xvfb;
  testsupport::XClient x(xvfb.display());
  testsupport::SpawnOptions options;
  options.argv = {VARNOKE_WINDOW_BIN};
  options.set_env = xvfb.env();

  auto start = steady_clock::now();
  testsupport::Process program(options);
  testsupport::WindowId window = 0;
  testsupport::wait_until(
      [&] {
        auto ids = x.search({"--onlyvisible", "--pid", std::to_string(program.pid())});
        if (!ids.empty()) window = ids.front();
        return window != 0;
      },
      10s, 2ms);
  auto mapped = steady_clock::now();
  if (window == 0) {
    std::puts("the window did not appear");
    return 1;
  }
  bool shown = testsupport::wait_until(
      [&] {
        testsupport::Image image = x.screenshot(window);
        if (image.height < 480) return false;
        auto cells = testsupport::decode_cells(image, 0, 0, 80, 30);
        return testsupport::row_text(cells, 80, 7).substr(39, 16) == "Enter Q to quit.";
      },
      10s, 1ms);
  auto ready = steady_clock::now();
  if (!shown) {
    std::puts("the PIN prompt did not appear");
    return 1;
  }
  std::printf("start to window shown: %.0f ms\n", duration<double, std::milli>(mapped - start).count());
  std::printf("start to PIN prompt on screen: %.0f ms (screenshot polling adds up to one capture)\n",
              duration<double, std::milli>(ready - start).count());

  std::this_thread::sleep_for(500ms);
  long before = cpu_ticks(program.pid());
  auto t0 = steady_clock::now();
  std::this_thread::sleep_for(seconds * 1s);
  long after = cpu_ticks(program.pid());
  double wall = duration<double>(steady_clock::now() - t0).count();
  double cpu = static_cast<double>(after - before) / static_cast<double>(sysconf(_SC_CLK_TCK));
  std::printf("idle at the PIN prompt: %.3f s of processor in %.1f s = %.2f %% of one core\n", cpu,
              wall, 100.0 * cpu / wall);
  std::printf("peak resident memory (VmHWM):%s\n", status_field(program.pid(), "VmHWM").c_str());
  return 0;
}
