// SPDX-License-Identifier: GPL-2.0-or-later
#include "e2e/terminal_session.h"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "e2e/program_copy.h"
#include "support/process.h"

namespace e2e {

namespace {

using namespace std::chrono_literals;

// The only session on the private server; every command below targets it by this name with -t.
constexpr const char* kSessionName = "main";

// Settings the program runs under in the pane: a 256-colour xterm type with
// direct colour, in a UTF-8 locale.
constexpr const char* kProgramEnvironment =
    "env -u TMUX LANG=C.UTF-8 TERM=xterm-256color COLORTERM=truecolor";

}  // namespace

// ------------------------------------------------------------ the session

TerminalSession::TerminalSession(const std::vector<FileToWrite>& files, TerminalSize size,
                                 PaneShell shell)
    : copy_(VARNOKE_TERMINAL_BIN, files) {
  // The control folder sits inside the program copy's folder, so the socket and the script's
  // record files share that copy's folder.
  control_ = copy_.dir() / ".session";
  // It must exist before tmux creates its socket here and before the pane's script writes its
  // records into it.
  std::filesystem::create_directories(control_);

  // A server of its own, whose socket goes with the folder.
  socket_ = (control_ / "tmux").string();

  // The shell in the pane ignores the hang-up so that it can still record
  // the program's exit code; it waits for the go-ahead so that the output
  // pipe sees every byte; it records the terminal modes before and after,
  // and asks tmux (through $TMUX) about the screen while the pane lives.
  const std::string c = control_.string() + "/";
  // clang-format off
  const std::string command =
      "trap '' HUP; cd " + copy_.dir().string() + " && " +
      "while [ ! -e " + c + "go ]; do sleep 0.01; done; " +
      "stty -g > " + c + "modes_before; " +
      kProgramEnvironment + " " + copy_.program().string() + "; " +
      "echo $? > " + c + "exit_code.tmp; " +
      "stty -g > " + c + "modes_after; " +
      "tmux display-message -p '#{alternate_on} #{cursor_flag}' > " + c + "flags_after; " +
      "mv " + c + "exit_code.tmp " + c + "exit_code";
  // With no rc files and no history file, the prompt is just "$ ", and TMUX is unset so that the
  // program does not see itself as running inside tmux.
  const std::string interactive = "cd " + copy_.dir().string() +
                                  " && exec env -u TMUX LANG=C.UTF-8 PS1='$ ' HISTFILE=/dev/null " +
                                  "bash --norc --noprofile -i";
  // clang-format on
  tmux({"new-session", "-d", "-x", std::to_string(size.columns), "-y", std::to_string(size.rows),
        "-s", kSessionName, shell == PaneShell::Script ? command : interactive});
  // This is a server option, so tmux may pass on extended key forms, such as C-Enter, to a program
  // that asks for them.
  tmux({"set-option", "-s", "extended-keys", "on"});
  // The pane stays after its command ends, so the screen and the pane's state can still be read
  // once the program has exited.
  tmux({"set-option", "-t", kSessionName, "remain-on-exit", "on"});
  // The pane's output is copied into the output file, whose size output_bytes reads; the script is
  // still waiting at this point, so no early byte is lost.
  tmux({"pipe-pane", "-O", "-t", kSessionName, "cat > " + c + "output"});
  // Creating the empty go file ends the script's wait loop; this must come after pipe-pane.
  std::ofstream(control_ / "go").flush();
}

// The program is killed first, then the server, unless close() has already killed the server.
TerminalSession::~TerminalSession() {
  if (auto pid = program_pid()) kill(*pid, SIGKILL);
  if (!server_gone_) tmux({"kill-server"});
}

// Every call uses the private socket and an empty config, with TMUX cleared so that tmux does not
// treat the call as nested; only the command's standard output is returned.
std::string TerminalSession::tmux(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"tmux", "-S", socket_, "-f", "/dev/null"};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::run_command(argv, {{"LANG", "C.UTF-8"}, {"TMUX", ""}}).out;
}

// Each byte below 0x80 goes as its own -H hex key, while runs of higher bytes are gathered and
// sent with -l so a UTF-8 character arrives whole; for example, "aé" becomes -H 61 and then -l
// with the bytes c3 a9.
void TerminalSession::type(const std::string& chars) {
  // Hexadecimal codes: no character is read as a key name or a separator.
  std::vector<std::string> args{"send-keys", "-t", kSessionName};
  std::string literal;
  for (unsigned char ch : chars) {
    if (ch >= 0x80) {
      literal += static_cast<char>(ch);
      continue;
    }
    // A gathered run is flushed before the next ASCII byte so that the bytes keep their order.
    if (!literal.empty()) {
      tmux({"send-keys", "-t", kSessionName, "-l", literal});
      literal.clear();
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02x", ch);
    tmux({"send-keys", "-t", kSessionName, "-H", hex});
  }
  if (!literal.empty()) tmux({"send-keys", "-t", kSessionName, "-l", literal});
}

// The -l flag sends the line as literal text, so words in it are not read as key names; Enter is a
// separate call.
void TerminalSession::shell_line(const std::string& line) {
  tmux({"send-keys", "-t", kSessionName, "-l", line});
  tmux({"send-keys", "-t", kSessionName, "Enter"});
}

std::string TerminalSession::program_command_line() const {
  return std::string(kProgramEnvironment) + " " + copy_.program().string();
}

// Unlike the overload above, this one removes COLORTERM and sets only the given TERM.
std::string TerminalSession::program_command_line(const std::string& term) const {
  return "env -u TMUX -u COLORTERM LANG=C.UTF-8 TERM=" + term + " " + copy_.program().string();
}

// All bytes go in one send-keys -H call, so for example "\x1b[A" becomes the arguments 1b 5b 41
// and arrives together.
void TerminalSession::send_bytes(const std::string& bytes) {
  std::vector<std::string> args{"send-keys", "-t", kSessionName, "-H"};
  for (unsigned char ch : bytes) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02x", ch);
    args.emplace_back(hex);
  }
  tmux(args);
}

void TerminalSession::press(Key key) {
  // tmux's names of the keys; Pause is the terminal's own pause key, Ctrl+S.
  static const std::map<Key, std::string> kNames{
      {Key::Enter, "Enter"},   {Key::Backspace, "BSpace"},  {Key::Tab, "Tab"},
      {Key::ShiftTab, "BTab"}, {Key::Esc, "Escape"},        {Key::Up, "Up"},
      {Key::Down, "Down"},     {Key::Left, "Left"},         {Key::Right, "Right"},
      {Key::F1, "F1"},         {Key::Delete, "DC"},         {Key::Home, "Home"},
      {Key::CtrlA, "C-a"},     {Key::CtrlEnter, "C-Enter"}, {Key::Pause, "C-s"},
      {Key::CtrlC, "C-c"},     {Key::Break, "C-c"},
  };
  // at() throws for a key missing from the table; CtrlC and Break both send C-c.
  tmux({"send-keys", "-t", kSessionName, kNames.at(key)});
  // A lone Esc is told from the start of a key sequence by a short pause.
  if (key == Key::Esc) std::this_thread::sleep_for(150ms);
}

// The -e flag keeps colours and attributes as escape sequences and -N keeps trailing spaces;
// parse_capture turns the result into a Grab.
Grab TerminalSession::grab() {
  return testsupport::parse_capture(tmux({"capture-pane", "-e", "-p", "-N", "-t", kSessionName}));
}

// Without -e, only the characters are captured, one string per pane row.
std::vector<std::string> TerminalSession::pane_text() {
  std::vector<std::string> rows;
  std::stringstream text(tmux({"capture-pane", "-p", "-t", kSessionName}));
  for (std::string row; std::getline(text, row);) rows.push_back(row);
  return rows;
}

std::vector<std::string> TerminalSession::pane_capture() {
  std::vector<std::string> rows;
  std::stringstream text(tmux({"capture-pane", "-e", "-p", "-t", kSessionName}));
  for (std::string row; std::getline(text, row);) rows.push_back(row);
  return rows;
}

// grab() is polled every 50 ms until the text.size() cells starting at row1, col1 equal text, or
// until the timeout passes.
bool TerminalSession::wait_for_text(int row1, int col1, const std::string& text,
                                    std::chrono::milliseconds timeout) {
  return testsupport::wait_until(
      [&] { return grab().text(row1, col1, static_cast<int>(text.size())) == text; }, timeout,
      50ms);
}

// box is set on every poll, so after a timeout it holds the last, empty result.
std::optional<ShownBox> TerminalSession::wait_for_box(std::chrono::milliseconds timeout) {
  std::optional<ShownBox> box;
  testsupport::wait_until([&] { return (box = testsupport::find_box(grab())).has_value(); },
                          timeout, 50ms);
  return box;
}

// A carriage return is sent as the Enter key; any other character is typed.
void TerminalSession::answer_box(char key) {
  if (key == '\r') {
    press(Key::Enter);
  } else {
    type(std::string(1, key));
  }
}

// Killing the server hangs up the pane; the script ignores HUP, so it still records the exit code,
// and the flag stops the destructor from killing the server again.
void TerminalSession::close() {
  tmux({"kill-server"});
  server_gone_ = true;
}

// -p brackets the paste when the program asked for that, -d deletes the buffer afterwards, and
// "--" stops text beginning with '-' from being read as a flag.
void TerminalSession::paste(const std::string& text) {
  tmux({"set-buffer", "-b", "varnoke-paste", "--", text});
  tmux({"paste-buffer", "-p", "-d", "-b", "varnoke-paste", "-t", kSessionName});
}

void TerminalSession::signal(int signal_number) {
  if (auto pid = program_pid()) kill(*pid, signal_number);
}

// The exit_code file only appears by renaming exit_code.tmp, so once it exists its contents are
// complete; under the interactive shell it is never written, and this returns nullopt after the
// timeout.
std::optional<int> TerminalSession::wait_exit(std::chrono::milliseconds timeout) {
  const auto file = control_ / "exit_code";
  if (!testsupport::wait_until([&] { return std::filesystem::exists(file); }, timeout, 20ms)) {
    return std::nullopt;
  }
  return std::stoi(read_file(file));
}

void TerminalSession::resize(TerminalSize size) {
  tmux({"resize-window", "-t", kSessionName, "-x", std::to_string(size.columns), "-y",
        std::to_string(size.rows)});
}

// Returns 0 while the output file does not yet exist.
size_t TerminalSession::output_bytes() const {
  std::error_code error;
  const auto size = std::filesystem::file_size(control_ / "output", error);
  return error ? 0 : static_cast<size_t>(size);
}

// The quiet period restarts whenever the size changes; with quiet at 300 ms, sizes of 120, 180,
// 180… return once 180 has held for 300 ms, and the whole wait gives up after 10 s.
void TerminalSession::wait_output_settled(std::chrono::milliseconds quiet) {
  size_t last = output_bytes();
  auto since = std::chrono::steady_clock::now();
  testsupport::wait_until(
      [&] {
        const size_t now = output_bytes();
        if (now != last) {
          last = now;
          since = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - since >= quiet;
      },
      10s, 20ms);
}

// Scans the numeric /proc entries for one whose exe link equals the canonical program path and
// returns the first match; links that cannot be read are skipped.
std::optional<pid_t> TerminalSession::program_pid() const {
  const auto program = std::filesystem::weakly_canonical(copy_.program());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    const auto exe = std::filesystem::read_symlink(entry.path() / "exe", error);
    if (!error && exe == program) return static_cast<pid_t>(std::stoi(name));
  }
  return std::nullopt;
}

// display-message ends its answer with a newline, which is removed here.
std::string TerminalSession::pane_tty() {
  std::string tty = tmux({"display-message", "-p", "-t", kSessionName, "#{pane_tty}"});
  while (!tty.empty() && tty.back() == '\n') tty.pop_back();
  return tty;
}

// True when tmux reports 1 for alternate_on.
bool TerminalSession::alternate_screen_on() {
  return tmux({"display-message", "-p", "-t", kSessionName, "#{alternate_on}"}).starts_with("1");
}

// Waits up to the default 10 s; if there is no exit code, every field stays false. The modes are
// compared as stty -g text, and a flag that is missing from flags_after stays -1 and reads as
// false.
TerminalAfterEnd TerminalSession::after_end() {
  TerminalAfterEnd after;
  if (!wait_exit()) return after;
  after.modes_restored =
      read_file(control_ / "modes_before") == read_file(control_ / "modes_after");
  std::stringstream flags(read_file(control_ / "flags_after"));
  int alternate = -1, cursor = -1;
  flags >> alternate >> cursor;
  after.alternate_screen = alternate == 1;
  after.cursor_shown = cursor == 1;
  return after;
}

// Uses the default size and the Script shell.
std::unique_ptr<Session> start_terminal_session(const std::vector<FileToWrite>& files) {
  return std::make_unique<TerminalSession>(files, TerminalSize{});
}

}  // namespace e2e
