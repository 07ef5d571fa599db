// SPDX-License-Identifier: GPL-2.0-or-later
// Figures of the window front-end under a private Xvfb:
//  - start-up: from the start of the process to the PIN prompt on screen,
//    beside a minimal freeglut + GLEW program's first frame, both timed the
//    same way in the same run;
//  - idle cost at the PIN prompt, while paused in a job and with a report
//    box open: processor share and wake-ups per second summed over all
//    threads (context switches from /proc/PID/task/*/status);
//  - key-to-screen latency over 200 keys (key event sent to the window,
//    until its pixels change), in percentiles;
//  - peak resident memory.
// Usage: window_figures [idle seconds, default 30] [program, default the built one]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/screen_capture.h"
#include "support/x_session.h"

namespace {

using namespace std::chrono;
namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Processor time (ns) and context switches summed over a process's threads.
struct Usage {
  double run_ns = 0;
  long switches = 0;
};

Usage usage_of(pid_t pid) {
  Usage u;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::istringstream sched(read_file(task.path() / "schedstat"));
    double ns = 0;
    sched >> ns;
    u.run_ns += ns;
    std::istringstream status(read_file(task.path() / "status"));
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
          line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
        u.switches += std::stol(line.substr(line.find(':') + 1));
      }
    }
  }
  return u;
}

void print_idle(const char* state, pid_t pid, int seconds) {
  std::this_thread::sleep_for(500ms);  // let what the last action started settle
  const Usage before = usage_of(pid);
  const auto t0 = steady_clock::now();
  std::this_thread::sleep_for(seconds * 1s);
  const Usage after = usage_of(pid);
  const double wall = duration<double>(steady_clock::now() - t0).count();
  std::printf("  %-26s %7.3f %% of a core, %6.2f wake-ups/s (%ld context switches in %.1f s)\n",
              state, 100.0 * (after.run_ns - before.run_ns) / 1e9 / wall,
              static_cast<double>(after.switches - before.switches) / wall,
              after.switches - before.switches, wall);
}

std::string status_field(pid_t pid, const std::string& name) {
  std::istringstream in(read_file("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(name + ":", 0) == 0) return line.substr(name.size() + 1);
  }
  return "?";
}

// An Xlib connection of the bench's own, for reading pixels and sending keys
// without starting a helper program each time.
struct Display_ {
  Display* d = nullptr;
  explicit Display_(const std::string& name) : d(XOpenDisplay(name.c_str())) {}
  ~Display_() {
    if (d) XCloseDisplay(d);
  }
};

std::set<Window> top_windows(Display* d) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  std::set<Window> out;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
    for (unsigned int i = 0; i < n; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) {
        out.insert(children[i]);
      }
    }
    XFree(children);
  }
  return out;
}

// The pixels of a region of a window; empty when it cannot be read.
testsupport::Image grab(Display* d, Window w, int x, int y, int width, int height) {
  testsupport::Image image;
  XImage* xi = XGetImage(d, w, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                         AllPlanes, ZPixmap);
  if (xi == nullptr) return image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<size_t>(width * height));
  for (int yy = 0; yy < height; ++yy) {
    for (int xx = 0; xx < width; ++xx) {
      image.pixels[static_cast<size_t>(yy * width + xx)] =
          static_cast<testsupport::Rgb>(XGetPixel(xi, xx, yy) & 0xFFFFFF);
    }
  }
  XDestroyImage(xi);
  return image;
}

int ignore_x_errors(Display*, XErrorEvent*) {
  return 0;
}

// Starts `argv` and polls (every 1 ms) the new window until `ready` holds
// for its pixels; the time from the start, or nullopt.
template <class Ready>
std::optional<double> time_to_screen(Display* d, const testsupport::SpawnOptions& options,
                                     Ready ready, Window* window_out,
                                     std::unique_ptr<testsupport::Process>* process_out) {
  const std::set<Window> before = top_windows(d);
  const auto start = steady_clock::now();
  auto process = std::make_unique<testsupport::Process>(options);
  Window window = 0;
  while (steady_clock::now() - start < 20s) {
    if (window == 0) {
      for (Window w : top_windows(d)) {
        if (!before.count(w)) window = w;
      }
    }
    if (window != 0) {
      // Row 8 alone, the same strip for both programs: reading it costs
      // little next to the times measured.
      testsupport::Image image = grab(d, window, 0, 7 * 16, 640, 16);
      if (!image.pixels.empty() && ready(image)) {
        const double ms = duration<double, std::milli>(steady_clock::now() - start).count();
        if (window_out) *window_out = window;
        if (process_out) *process_out = std::move(process);
        return ms;
      }
    }
    std::this_thread::sleep_for(1ms);
  }
  return std::nullopt;
}

bool shows_pin_prompt(const testsupport::Image& row8) {
  auto cells = testsupport::decode_cells(row8, 0, 0, 80, 1);
  return testsupport::row_text(cells, 80, 0).substr(39, 16) == "Enter Q to quit.";
}

bool shows_cleared_frame(const testsupport::Image& row8) {
  return row8.at(320, 8) == 0x512851;
}

std::string program_path = VARNOKE_WINDOW_BIN;

// A program copy in a folder of its own, with the files it works on.
struct Folder {
  fs::path dir;
  explicit Folder(const std::vector<std::pair<std::string, std::string>>& files) {
    char name[] = "/tmp/varnoke-figures-XXXXXX";
    dir = mkdtemp(name);
    fs::copy_file(program_path, dir / "varnoke");
    for (const auto& [file, content] : files) std::ofstream(dir / file) << content;
  }
  ~Folder() { fs::remove_all(dir); }
};

void send_key(Display* d, Window w, KeySym sym) {
  XKeyEvent e{};
  e.display = d;
  e.window = w;
  e.root = DefaultRootWindow(d);
  e.same_screen = True;
  e.keycode = XKeysymToKeycode(d, sym);
  e.time = CurrentTime;
  e.type = KeyPress;
  XSendEvent(d, w, True, KeyPressMask, reinterpret_cast<XEvent*>(&e));
  e.type = KeyRelease;
  XSendEvent(d, w, True, KeyReleaseMask, reinterpret_cast<XEvent*>(&e));
  XFlush(d);
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const size_t i =
      std::min(v.size() - 1, static_cast<size_t>(p / 100.0 * static_cast<double>(v.size())));
  return v[i];
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  if (argc > 2) program_path = fs::absolute(argv[2]).string();
  testsupport::XvfbSession xvfb;
  testsupport::XClient x(xvfb.display());
  Display_ display(xvfb.display());
  if (display.d == nullptr) {
    std::puts("cannot open the private display");
    return 1;
  }
  XSetErrorHandler(ignore_x_errors);  // windows come and go while they are polled
  Display* d = display.d;

  // --- Start-up, alternating the two programs.
  std::vector<double> program_ms, minimal_ms;
  for (int round = 0; round < 5; ++round) {
    {
      Folder folder({});
      testsupport::SpawnOptions options;
      options.argv = {(folder.dir / "varnoke").string()};
      options.set_env = xvfb.env();
      std::unique_ptr<testsupport::Process> p;
      if (auto ms = time_to_screen(d, options, shows_pin_prompt, nullptr, &p)) {
        program_ms.push_back(*ms);
      }
    }
    {
      testsupport::SpawnOptions options;
      options.argv = {MINIMAL_WINDOW_BIN};
      options.set_env = xvfb.env();
      std::unique_ptr<testsupport::Process> p;
      if (auto ms = time_to_screen(d, options, shows_cleared_frame, nullptr, &p)) {
        minimal_ms.push_back(*ms);
      }
    }
  }
  if (program_ms.empty() || minimal_ms.empty()) {
    std::puts("the PIN prompt or the minimal program's frame did not appear");
    return 1;
  }
  const double program_median = percentile(program_ms, 50);
  const double minimal_median = percentile(minimal_ms, 50);
  std::printf("start-up, median of %zu runs (pixels polled every 1 ms):\n", program_ms.size());
  std::printf("  to the PIN prompt on screen:                %6.0f ms (min %.0f, max %.0f)\n",
              program_median, *std::min_element(program_ms.begin(), program_ms.end()),
              *std::max_element(program_ms.begin(), program_ms.end()));
  std::printf("  minimal freeglut + GLEW to its first frame: %6.0f ms (min %.0f, max %.0f)\n",
              minimal_median, *std::min_element(minimal_ms.begin(), minimal_ms.end()),
              *std::max_element(minimal_ms.begin(), minimal_ms.end()));
  std::printf("  ratio: %.2f\n", program_median / minimal_median);

  // --- Idle costs and latency in one run of the program.
  std::string big;
  while (big.size() < 30'000'000) big += "the quick brown fox jumps over the lazy dog\n";
  Folder folder({{"big.txt", big}});
  testsupport::SpawnOptions options;
  options.argv = {(folder.dir / "varnoke").string()};
  options.set_env = xvfb.env();
  options.working_dir = folder.dir.string();
  Window window = 0;
  std::unique_ptr<testsupport::Process> program;
  if (!time_to_screen(d, options, shows_pin_prompt, &window, &program)) {
    std::puts("the PIN prompt did not appear");
    return 1;
  }
  const pid_t pid = program->pid();
  x.move(window, 0, 0);
  std::printf("idle costs over %d s each, all threads:\n", seconds);
  print_idle("at the PIN prompt:", pid, seconds);

  // Key to screen: 'a' and Backspace in turn at the file prompt, timed from
  // the key event until the cells around the cursor change.
  x.focus(window);
  x.key({"1", "2", "3", "4", "Return"});
  testsupport::wait_until([&] { return !grab(d, window, 0, 0, 640, 480).pixels.empty(); }, 5s);
  std::this_thread::sleep_for(500ms);
  const int cell_x = 19 * 8, cell_y = 14 * 16;  // row 15, column 20: after "Filename: "
  std::vector<double> latency_ms;
  for (int i = 0; i < 200; ++i) {
    const testsupport::Image before = grab(d, window, cell_x, cell_y, 16, 16);
    const auto t0 = steady_clock::now();
    send_key(d, window, i % 2 == 0 ? XK_a : XK_BackSpace);
    bool changed = false;
    while (steady_clock::now() - t0 < 2s) {
      if (grab(d, window, cell_x, cell_y, 16, 16).pixels != before.pixels) {
        changed = true;
        break;
      }
    }
    if (changed)
      latency_ms.push_back(duration<double, std::milli>(steady_clock::now() - t0).count());
    std::this_thread::sleep_for(20ms);
  }
  if (latency_ms.empty()) {
    std::puts("key to screen: no key changed the screen");
  } else {
    std::printf("key to screen over %zu keys: p50 %.2f ms, p90 %.2f ms, p99 %.2f ms, max %.2f ms\n",
                latency_ms.size(), percentile(latency_ms, 50), percentile(latency_ms, 90),
                percentile(latency_ms, 99), percentile(latency_ms, 100));
  }

  // Paused in a job.
  x.key({"BackSpace", "b", "i", "g", "period", "t", "x", "t", "Return"});
  const fs::path e1 = folder.dir / "E1_big.txt";
  testsupport::wait_until([&] { return fs::exists(e1) && fs::file_size(e1) > 0; }, 10s, 1ms);
  x.key({"Pause"});
  std::this_thread::sleep_for(200ms);
  const auto paused_size = fs::file_size(e1);
  print_idle("paused in a job:", pid, seconds);
  if (fs::file_size(e1) != paused_size) std::puts("  (the job went on: not paused)");

  // A report box: resume, stop the job with the end of the pass still far,
  // then a negative alphabet index at the next PIN prompt. Simplest is a
  // second run of the program.
  program.reset();
  Folder second({});
  options.argv = {(second.dir / "varnoke").string()};
  if (!time_to_screen(d, options, shows_pin_prompt, &window, &program)) {
    std::puts("the second run's PIN prompt did not appear");
    return 1;
  }
  x.move(window, 0, 0);
  x.focus(window);
  x.key({"minus", "minus", "5", "1", "2", "Return"});
  testsupport::wait_until([&] { return x.windows_of(program->pid()).size() > 1; }, 10s);
  print_idle("with a report box open:", program->pid(), seconds);
  std::printf("peak resident memory (VmHWM):%s\n", status_field(program->pid(), "VmHWM").c_str());
  return 0;
}
