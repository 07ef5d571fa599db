// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal front-end driven through a real terminal: varnoke-term runs
// in a pane of a private tmux server; keys go in with send-keys, the screen
// comes back with capture-pane (text and colours), and the pane's hang-up is
// the close.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/program_copy.h"
#include "e2e/session.h"
#include "support/terminal_capture.h"

namespace e2e {

struct TerminalSize {
  int columns = kColumns;
  int rows = kRows;
};

// What the terminal looked like once the program had ended.
struct TerminalAfterEnd {
  bool modes_restored = false;    // stty settings as before the start
  bool alternate_screen = false;  // still on the alternate screen
  bool cursor_shown = false;
};

// Who starts the program in the pane: a script that records its exit code
// and the terminal's modes around it, or an interactive bash with job
// control, into which the test types command lines.
enum class PaneShell { Script, Interactive };

class TerminalSession : public Session {
 public:
  TerminalSession(const std::vector<FileToWrite>& files, TerminalSize size,
                  PaneShell shell = PaneShell::Script);
  ~TerminalSession() override;
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  const std::filesystem::path& dir() const override { return copy_.dir(); }
  void type(const std::string& chars) override;
  void press(Key key) override;
  Grab grab() override;
  bool wait_for_text(int row1, int col1, const std::string& text,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10)) override;
  std::optional<ShownBox> wait_for_box(
      std::chrono::milliseconds timeout = std::chrono::seconds(10)) override;
  void answer_box(char key) override;
  void close() override;
  void signal(int signal_number) override;
  std::optional<int> wait_exit(
      std::chrono::milliseconds timeout = std::chrono::seconds(10)) override;

  // Under the interactive shell: types a command line and Enter; the
  // program's own command line, with the environment of the script's or,
  // given a terminal type, with that TERM and no COLORTERM.
  void shell_line(const std::string& line);
  std::string program_command_line() const;
  std::string program_command_line(const std::string& term) const;
  // Sends bytes to the program as the terminal would, unchanged and at once.
  void send_bytes(const std::string& bytes);
  // Pastes `text` as a terminal does: marked as a paste when the program
  // asked for that, line feeds sent as carriage returns.
  void paste(const std::string& text);
  // The pane's rows as plain text (UTF-8), whatever the pane's size.
  std::vector<std::string> pane_text();
  // The pane's rows with their attributes and colours as SGR sequences
  // (capture-pane -e), one string per row.
  std::vector<std::string> pane_capture();
  void resize(TerminalSize size);
  // How many bytes the program has written to its terminal so far.
  size_t output_bytes() const;
  // Waits until the program has written nothing more for `quiet`.
  void wait_output_settled(std::chrono::milliseconds quiet = std::chrono::milliseconds(300));
  std::optional<pid_t> program_pid() const;
  // The pane's terminal device (/dev/pts/N), and whether it shows the
  // alternate screen now.
  std::string pane_tty();
  bool alternate_screen_on();
  // Once the program has ended (the pane stays): the terminal's state.
  TerminalAfterEnd after_end();

 private:
  std::string tmux(const std::vector<std::string>& args);
  ProgramCopy copy_;
  std::filesystem::path control_;  // files of the session itself, beside the program
  std::string socket_;
  bool server_gone_ = false;
};

std::unique_ptr<Session> start_terminal_session(const std::vector<FileToWrite>& files);

}  // namespace e2e
