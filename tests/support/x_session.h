// SPDX-License-Identifier: GPL-2.0-or-later
// A private X server for window tests, and the tools that drive it: a
// virtual framebuffer (Xvfb) started on a free display number and stopped at
// the end, and xdotool / xwd / Xlib commands to find windows, type keys,
// click, move and resize windows, ask them to close and take screenshots.
// Failures to set up throw std::runtime_error.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/screen_capture.h"

namespace testsupport {

// `Xvfb -displayfd ... -screen 0 1024x768x24 -nolisten tcp`: the server
// picks a free display number and reports it once it accepts clients.
// `screen` is Xvfb's WIDTHxHEIGHTxDEPTH.
class XvfbSession {
 public:
  explicit XvfbSession(const std::string& screen = "1024x768x24");
  ~XvfbSession();  // stops the server
  XvfbSession(const XvfbSession&) = delete;
  XvfbSession& operator=(const XvfbSession&) = delete;

  const std::string& display() const { return display_; }  // ":N"
  // DISPLAY for programs started under this server.
  std::map<std::string, std::string> env() const { return {{"DISPLAY", display_}}; }
  // Kills the server at once (SIGKILL), as a crash of the X server would
  // end it: every client loses its connection.
  void kill_server();

 private:
  std::unique_ptr<Process> server_;
  std::string display_;
};

using WindowId = unsigned long;

struct WindowGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Commands against one display.
class XClient {
 public:
  explicit XClient(std::string display) : display_(std::move(display)) {}

  // Arguments after `xdotool search`; the ids found, oldest first.
  std::vector<WindowId> search(const std::vector<std::string>& args) const;
  // Waits until a visible window of that process, or with exactly that
  // name, exists; 0 when none came in time.
  WindowId wait_for_window_of(pid_t pid, std::chrono::milliseconds timeout = 10s) const;
  WindowId wait_for_window_named(const std::string& name,
                                 std::chrono::milliseconds timeout = 10s) const;
  // The visible windows of a process (the window and any open boxes).
  std::vector<WindowId> windows_of(pid_t pid) const;
  bool window_exists(WindowId window) const;

  std::string window_name(WindowId window) const;
  WindowGeometry geometry(WindowId window) const;

  void focus(WindowId window) const;
  void move(WindowId window, int x, int y) const;
  void resize(WindowId window, int width, int height) const;

  // xdotool key names ("Up", "ctrl+a", "shift+Tab", "eacute"), typed into
  // the window that has the input focus, one after another.
  void key(const std::vector<std::string>& keys) const;
  void key_down(const std::string& key) const;
  void key_up(const std::string& key) const;
  // Left click at a pixel of the window.
  void click(WindowId window, int x, int y) const;

  // What a window manager sends for the close button: WM_PROTOCOLS with
  // WM_DELETE_WINDOW, to the client that owns the window.
  void send_close_request(WindowId window) const;

  // The window's pixels (xwd -id WINDOW).
  Image screenshot(WindowId window) const;

  const std::string& display() const { return display_; }

 private:
  CommandResult run(const std::vector<std::string>& argv) const;
  CommandResult xdotool(const std::vector<std::string>& args) const;
  std::string display_;
};

}  // namespace testsupport
