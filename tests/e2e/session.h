// SPDX-License-Identifier: GPL-2.0-or-later
// One run of the whole program in a front-end (window or terminal), as the
// end-to-end scenarios drive it: keys in, screen cells and exit code out.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/grab.h"

namespace e2e {

using testsupport::Grab;
using testsupport::GrabbedCell;
using testsupport::kColumns;
using testsupport::kRows;
using testsupport::ShownBox;

// Keys that are not plain characters.
enum class Key {
  Enter,
  Backspace,
  Tab,
  ShiftTab,
  Esc,
  Up,
  Down,
  Left,
  Right,
  F1,
  Delete,
  Home,
  CtrlA,
  CtrlEnter,
  Pause,
  CtrlC,
  Break
};

class Session {
 public:
  virtual ~Session() = default;
  // The folder the program was started from, which is not the folder of
  // its executable; relative names resolve here.
  virtual const std::filesystem::path& dir() const = 0;
  virtual void type(const std::string& chars) = 0;  // printable characters, one key each
  virtual void press(Key key) = 0;
  virtual Grab grab() = 0;
  // Waits until `text` stands at row1/col1 (true) or the time is up (false).
  virtual bool wait_for_text(int row1, int col1, const std::string& text,
                             std::chrono::milliseconds timeout = std::chrono::seconds(10)) = 0;
  // The box shown now, if any, waiting up to `timeout` for one to appear.
  virtual std::optional<ShownBox> wait_for_box(
      std::chrono::milliseconds timeout = std::chrono::seconds(10)) = 0;
  // Answers the box with a key: 'Y', 'N', or '\r' for Enter.
  virtual void answer_box(char key) = 0;
  // The window's close button, or the terminal hanging up.
  virtual void close() = 0;
  virtual void signal(int signal_number) = 0;
  // Exit code once the program has ended, or nullopt on time-out.
  virtual std::optional<int> wait_exit(
      std::chrono::milliseconds timeout = std::chrono::seconds(10)) = 0;
};

// Front-ends build sessions: the program is copied below a fresh temporary
// folder (with `files` written there first) and started from that folder.
struct FileToWrite {
  std::string name;
  std::string content;
};
using SessionFactory = std::unique_ptr<Session> (*)(const std::vector<FileToWrite>& files);

}  // namespace e2e
