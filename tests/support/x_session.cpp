// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/x_session.h"

#include <X11/Xlib.h>
#include <signal.h>

#include <sstream>
#include <stdexcept>

namespace testsupport {

// Starts Xvfb and waits up to 20 s for the display number on its stdout. Without it, the server's
// stderr goes into the exception, and server_ is reset first, so the destructor has nothing to
// stop.
XvfbSession::XvfbSession(const std::string& screen) {
  SpawnOptions options;
  // -displayfd 1: the display number arrives on standard output when the
  // server is ready. -noreset: the server stays as it is between clients.
  options.argv = {"Xvfb", "-displayfd", "1",   "-screen", "0",
                  screen, "-nolisten",  "tcp", "-noreset"};
  server_ = std::make_unique<Process>(options);
  std::optional<std::string> number = server_->read_line(20s);
  if (!number || number->empty()) {
    std::string err = server_->stderr_text();
    server_.reset();
    throw std::runtime_error("Xvfb did not start: " + err);
  }
  display_ = ":" + *number;
}

// Sends SIGTERM and escalates to SIGKILL if the server has not exited within 5 s. After
// kill_server, or a failed start, server_ is empty and nothing is sent.
XvfbSession::~XvfbSession() {
  if (!server_) return;
  server_->send_signal(SIGTERM);
  if (!server_->wait(5s)) server_->send_signal(SIGKILL);
}

// Resetting server_ makes the destructor skip, so the server is signalled only here.
void XvfbSession::kill_server() {
  if (!server_) return;
  server_->send_signal(SIGKILL);
  server_->wait(5s);
  server_.reset();
}

// Every command runs with DISPLAY set to this client's display.
CommandResult XClient::run(const std::vector<std::string>& argv) const {
  return run_command(argv, {{"DISPLAY", display_}});
}

CommandResult XClient::xdotool(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  CommandResult r = run(argv);
  return r;
}

namespace {

// Throws unless the command exited normally with status 0, so a command ended by a signal counts
// as a failure.
void require_ok(const CommandResult& r, const std::string& what) {
  if (!r.status.exited || r.status.code != 0) {
    throw std::runtime_error(what + " failed: " + r.err);
  }
}

// Reads whitespace-separated decimal ids; empty text gives no ids.
std::vector<WindowId> ids_in(const std::string& text) {
  std::vector<WindowId> ids;
  std::istringstream in(text);
  std::string word;
  while (in >> word) ids.push_back(std::stoul(word));
  return ids;
}

}  // namespace

std::vector<WindowId> XClient::search(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"search"};
  argv.insert(argv.end(), args.begin(), args.end());
  // The exit status is not checked, so a failed search reads as an empty list unless its stdout
  // holds ids.
  return ids_in(xdotool(argv).out);  // no match is exit code 1 and no output
}

// Polls every 50 ms and keeps the first id listed; found stays 0 if the timeout passes first.
WindowId XClient::wait_for_window_of(pid_t pid, std::chrono::milliseconds timeout) const {
  WindowId found = 0;
  wait_until(
      [&] {
        auto ids = search({"--onlyvisible", "--pid", std::to_string(pid)});
        if (ids.empty()) return false;
        found = ids.front();
        return true;
      },
      timeout, 50ms);
  return found;
}

WindowId XClient::wait_for_window_named(const std::string& name,
                                        std::chrono::milliseconds timeout) const {
  WindowId found = 0;
  wait_until(
      [&] {
        // xdotool matches names as regular expressions: anchor and escape.
        std::string pattern = "^";
        for (char c : name) {
          if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
          pattern += c;
        }
        pattern += "$";
        auto ids = search({"--onlyvisible", "--name", pattern});
        if (ids.empty()) return false;
        // This takes the last id listed, whereas wait_for_window_of takes the first.
        found = ids.back();
        return true;
      },
      timeout, 50ms);
  return found;
}

std::vector<WindowId> XClient::windows_of(pid_t pid) const {
  return search({"--onlyvisible", "--pid", std::to_string(pid)});
}

// Only the exit status is used: getwindowname exiting with 0 counts as the window existing.
bool XClient::window_exists(WindowId window) const {
  CommandResult r = xdotool({"getwindowname", std::to_string(window)});
  return r.status.exited && r.status.code == 0;
}

std::string XClient::window_name(WindowId window) const {
  CommandResult r = xdotool({"getwindowname", std::to_string(window)});
  require_ok(r, "xdotool getwindowname");
  std::string name = r.out;
  // One trailing newline from xdotool's output is removed.
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

WindowGeometry XClient::geometry(WindowId window) const {
  // --shell prints KEY=VALUE lines. Lines without '=' are skipped, and every value goes through
  // stoi, but only X, Y, WIDTH and HEIGHT are stored.
  CommandResult r = xdotool({"getwindowgeometry", "--shell", std::to_string(window)});
  require_ok(r, "xdotool getwindowgeometry");
  WindowGeometry g;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    int value = std::stoi(line.substr(eq + 1));
    if (key == "X") g.x = value;
    if (key == "Y") g.y = value;
    if (key == "WIDTH") g.width = value;
    if (key == "HEIGHT") g.height = value;
  }
  return g;
}

void XClient::focus(WindowId window) const {
  // --sync makes xdotool wait until the focus has changed before returning.
  require_ok(xdotool({"windowfocus", "--sync", std::to_string(window)}), "xdotool windowfocus");
}

void XClient::move(WindowId window, int x, int y) const {
  require_ok(xdotool({"windowmove", "--sync", std::to_string(window), std::to_string(x),
                      std::to_string(y)}),
             "xdotool windowmove");
}

void XClient::resize(WindowId window, int width, int height) const {
  require_ok(xdotool({"windowsize", std::to_string(window), std::to_string(width),
                      std::to_string(height)}),
             "xdotool windowsize");
}

void XClient::key(const std::vector<std::string>& keys) const {
  // --delay 40 puts 40 ms between keystrokes.
  std::vector<std::string> argv{"key", "--delay", "40"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  require_ok(xdotool(argv), "xdotool key");
}

void XClient::key_down(const std::string& key) const {
  require_ok(xdotool({"keydown", key}), "xdotool keydown");
}

void XClient::key_up(const std::string& key) const {
  require_ok(xdotool({"keyup", key}), "xdotool keyup");
}

void XClient::click(WindowId window, int x, int y) const {
  // Moves the pointer to (x, y) relative to the window, waits for it to arrive, then clicks button
  // 1.
  require_ok(xdotool({"mousemove", "--sync", "--window", std::to_string(window), std::to_string(x),
                      std::to_string(y), "click", "1"}),
             "xdotool click");
}

void XClient::send_close_request(WindowId window) const {
  // Each call opens and closes its own connection; XSync before closing makes the server process
  // the sent event first.
  Display* display = XOpenDisplay(display_.c_str());
  if (display == nullptr) throw std::runtime_error("cannot open display " + display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  // A ClientMessage of type WM_PROTOCOLS with 32-bit data: the first word is the WM_DELETE_WINDOW
  // atom and the second a timestamp.
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask, Xlib delivers the event to the client that created the window.
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  XCloseDisplay(display);
}

Image XClient::screenshot(WindowId window) const {
  // -silent suppresses xwd's bell; the dump on stdout goes straight to parse_xwd, which throws on
  // a format it does not read.
  CommandResult r = run({"xwd", "-id", std::to_string(window), "-silent"});
  require_ok(r, "xwd");
  return parse_xwd(r.out);
}

}  // namespace testsupport
