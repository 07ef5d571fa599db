// SPDX-License-Identifier: GPL-2.0-or-later
// Runs the real dialogue in-process against the key queue, the screen model
// and a recording box presenter. The dialogue never returns (it parks at the
// end of a run), so every case runs in a forked child: the child starts the
// dialogue on a thread, plays the case's script from its main thread and
// writes what went wrong back through a pipe; the parent turns those lines
// into test failures, and kills a child that does not finish in time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/box.h"
#include "runtime/key_queue.h"
#include "runtime/text.h"

namespace dialogue_test {

constexpr uint8_t kGrey = 7;
constexpr uint8_t kYellow = 14;
constexpr uint8_t kWhite = 15;

// The script's handle on the running dialogue (child side). Waits poll a
// condition until it holds or a generous deadline passes; a wait that runs
// out records a failure with the screen's contents and ends the script.
class Driver {
 public:
  // Keys, as the front-end delivers them; waits for room in the queue so
  // that none is dropped.
  void type(std::string_view bytes);
  void press(runtime::KeyCode key);

  // Holds the logic thread at its next statement boundary (the Pause
  // mechanism), so that keys pushed meanwhile are certainly waiting when it
  // goes on; keys pushed here are not swallowed as a real Pause would.
  void pause_logic();
  void resume_logic();

  void await_text(int row1, int col1, std::string_view text);
  // The line editor waits at this cell with every typed key taken.
  void await_input_at(int row1, int col1);
  void await_keys_taken();
  // The logic thread has parked (end of the run).
  void await_parked();

  // The cells from row1/col1 on: their characters, and (for every one that
  // is not a space) the foreground colour.
  void expect_text(int row1, int col1, std::string_view text, uint8_t fg);
  void expect_blank(int row1, int col1, int count);
  void check(bool ok, const std::string& what);

  std::string text_at(int row1, int col1, int count) const;
  std::vector<runtime::BoxRequest> boxes() const;
  // Files of the case's folder, which is the current directory.
  static std::string read_file(const std::string& name);
  static bool exists(const std::string& name);

  std::vector<std::string> failures;

 private:
  template <class Condition>
  void await(Condition condition, const std::string& what);
  std::string screen_dump() const;
};

struct FileToMake {
  std::string name;  // relative to the case's folder; folders are made
  std::string contents;
  bool directory = false;
  std::optional<mode_t> mode = std::nullopt;  // bits given once everything is made
  bool held = false;                          // held by another job writing it (an exclusive lock)
};

struct DialogueCase {
  std::string name;
  std::vector<FileToMake> files;
  std::function<void(Driver&)> script;
  std::deque<runtime::BoxAnswer> box_answers = {};  // empty: every box Yes
  bool as_nobody = false;      // the dialogue runs as user nobody, who owns the folder
  size_t file_size_limit = 0;  // bytes a file may grow to; 0: no limit
};

// Test names say enough; the record itself does not print.
inline void PrintTo(const DialogueCase& c, std::ostream* out) {
  *out << c.name;
}

// Runs the case in a forked child; the failures it reports, or why the
// child did not report.
std::vector<std::string> run_case(const DialogueCase& c);

}  // namespace dialogue_test
