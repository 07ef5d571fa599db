// SPDX-License-Identifier: GPL-2.0-or-later
#include "batch/pin_source.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <string_view>

#include "batch/messages.h"
#include "cipher/key_cut.h"
#include "runtime/secrets.h"

namespace batch {

namespace {

// The most bytes read from any PIN source: the longest line the PIN prompt
// takes, and its line end.
constexpr size_t kMaxPinBytes = static_cast<size_t>(cipher::kMaxTypedLength) + 1;

enum class LineRead { Read, TooLong, Refused };

// Signals that arrive while the PIN is typed on the terminal; the reading
// loop acts on them.
volatile sig_atomic_t stop_asked = 0;     // SIGTSTP: stop, then go on
volatile sig_atomic_t continued = 0;      // SIGCONT: the terminal may have echo on again
volatile sig_atomic_t ending_signal = 0;  // SIGINT, SIGTERM, SIGHUP, SIGQUIT

void on_prompt_signal(int signal_number) {
  if (signal_number == SIGTSTP) {
    stop_asked = 1;
  } else if (signal_number == SIGCONT) {
    continued = 1;
  } else if (ending_signal == 0) {
    ending_signal = signal_number;
  }
}

// Reads one byte, as read(2) does.
using ReadByte = ssize_t (*)(int fd, char* into);

ssize_t read_one(int fd, char* into) {
  return ::read(fd, into, 1);
}

// The first line of `fd`, read a byte at a time so nothing after it is
// taken from a shared descriptor, and never more than kMaxPinBytes: a
// longer line is refused whole, never cut. Refused carries errno.
LineRead read_first_line(int fd, std::string& line, ReadByte read_byte = read_one) {
  char bytes[kMaxPinBytes];
  size_t used = 0;
  bool ended = false;
  while (used < sizeof bytes) {
    ssize_t n = read_byte(fd, bytes + used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      explicit_bzero(bytes, sizeof bytes);
      errno = err;
      return LineRead::Refused;
    }
    if (n == 0 || bytes[used] == '\n') {
      ended = true;
      break;
    }
    ++used;
  }
  if (ended && used > 0 && bytes[used - 1] == '\r') --used;
  line.reserve(kMaxPinBytes);  // one buffer, so no copy is left behind by a growth
  line.assign(bytes, ended ? used : 0);
  explicit_bzero(bytes, sizeof bytes);
  return ended ? LineRead::Read : LineRead::TooLong;
}

void say_too_long(const std::string& source) {
  say_error(source, "the PIN is longer than the " + std::to_string(cipher::kMaxTypedLength) +
                        " characters the PIN prompt takes; refused");
}

// The line of `fd` for the source named `source`, said when refused.
std::optional<std::string> take_line(int fd, const std::string& source,
                                     ReadByte read_byte = read_one) {
  std::string line;
  switch (read_first_line(fd, line, read_byte)) {
    case LineRead::Read:
      return line;
    case LineRead::TooLong:
      say_too_long(source);
      return std::nullopt;
    case LineRead::Refused:
      say_error(source, system_message(errno));
      return std::nullopt;
  }
  return std::nullopt;
}

// A PIN is read only from a regular file, a pipe or a terminal: a device
// such as /dev/zero or /dev/random would give anything but a PIN.
bool readable_pin_source(int fd, const std::string& source) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    say_error(source, system_message(errno));
    return false;
  }
  if (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || ::isatty(fd)) return true;
  say_error(source, "not a regular file, pipe or terminal; no PIN is read from it");
  return false;
}

// The terminal's settings while the PIN is typed.
int tty_fd = -1;
struct termios saved_tty;
struct termios quiet_tty;

// What was typed before a stop, taken off the terminal so the shell that
// gets it meanwhile never reads it; the line goes on with it afterwards.
char typed_before_stop[kMaxPinBytes];
size_t typed_count = 0;
size_t typed_taken = 0;

// Takes the part of a line typed so far off the terminal.
void take_typed_part() {
  struct termios raw = quiet_tty;
  raw.c_lflag &= static_cast<tcflag_t>(~ICANON);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(tty_fd, TCSANOW, &raw) != 0) return;
  while (typed_count < sizeof typed_before_stop) {
    ssize_t n =
        ::read(tty_fd, typed_before_stop + typed_count, sizeof typed_before_stop - typed_count);
    if (n <= 0) break;
    typed_count += static_cast<size_t>(n);
  }
}

constexpr int kPromptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT};

// The signal mask outside the prompt; the prompt's signals are blocked
// but while it waits for a key, so none comes between a look and a wait.
sigset_t mask_outside;

// Delivers `signal_number`, raised with its default action.
void deliver_default(int signal_number) {
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &one, nullptr);
  ::sigprocmask(SIG_BLOCK, &one, nullptr);
}

// Acts on the signals that came while the PIN was typed: a stop gives the
// terminal back as it was (keeping what was typed) and stops; going on
// turns echo off again before anything more is read; an ending signal
// puts the terminal back and ends as that signal would.
void handle_prompt_signals() {
  if (ending_signal != 0) {
    int s = ending_signal;
    ::tcsetattr(tty_fd, TCSAFLUSH, &saved_tty);
    deliver_default(s);
    ::_exit(128 + s);
  }
  if (stop_asked != 0) {
    stop_asked = 0;
    take_typed_part();
    ::tcsetattr(tty_fd, TCSANOW, &saved_tty);
    deliver_default(SIGTSTP);
    // Here again after the stop.
    struct sigaction sa {};
    sa.sa_handler = on_prompt_signal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTSTP, &sa, nullptr);
    continued = 1;
  }
  if (continued != 0) {
    continued = 0;
    ::tcsetattr(tty_fd, TCSANOW, &quiet_tty);
  }
}

// The next byte typed (what was taken off before a stop first), acting on
// the signals that come while waiting for it.
ssize_t read_key(int fd, char* into) {
  for (;;) {
    handle_prompt_signals();
    if (typed_taken < typed_count) {
      *into = typed_before_stop[typed_taken++];
      return 1;
    }
    struct pollfd p {
      fd, POLLIN, 0
    };
    int r = ::ppoll(&p, 1, nullptr, &mask_outside);
    // A refusal is then the read's to say.
    if (r > 0 || (r < 0 && errno != EINTR)) return ::read(fd, into, 1);
  }
}

// A descriptor for writing on the terminal `fd` reads from: `fd` itself
// when it was opened for writing too, else the same terminal opened again
// by its name (`opened` then holds it, to be closed), checked to be that
// very device; -1 when there is none.
int terminal_for_writing(int fd, int& opened) {
  opened = -1;
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) return fd;
  char name[256];
  struct stat read_end {};
  if (::ttyname_r(fd, name, sizeof name) != 0 || ::fstat(fd, &read_end) != 0) return -1;
  opened = ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  struct stat write_end {};
  if (opened >= 0 && (::fstat(opened, &write_end) != 0 || write_end.st_rdev != read_end.st_rdev ||
                      !S_ISCHR(write_end.st_mode))) {
    ::close(opened);
    opened = -1;
  }
  return opened;
}

// One line typed on the terminal `fd` (named `source` in messages) after
// `prompt`, with echo off: the terminal is put back as it was afterwards,
// and a stop or an ending signal on the way leaves it as it was too.
std::optional<std::string> ask_on_terminal(int fd, const std::string& source,
                                           std::string_view prompt) {
  if (::tcgetattr(fd, &saved_tty) != 0) {
    say_error(source, system_message(errno));
    return std::nullopt;
  }
  int opened = -1;
  int out = terminal_for_writing(fd, opened);
  quiet_tty = saved_tty;
  quiet_tty.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL));
  // NOFLSH: the stop key (Ctrl+Z) then leaves what was typed in place.
  quiet_tty.c_lflag |= ICANON | NOFLSH;
  tty_fd = fd;
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int s : kPromptSignals) sigaddset(&blocked, s);
  ::sigprocmask(SIG_BLOCK, &blocked, &mask_outside);
  struct sigaction sa {};
  sa.sa_handler = on_prompt_signal;
  sigemptyset(&sa.sa_mask);
  struct sigaction before[std::size(kPromptSignals)];
  for (size_t i = 0; i < std::size(kPromptSignals); ++i) {
    ::sigaction(kPromptSignals[i], &sa, &before[i]);
  }
  // Echo goes off before the prompt shows, so nothing typed after it is
  // ever echoed or flushed away.
  ::tcsetattr(fd, TCSAFLUSH, &quiet_tty);
  [[maybe_unused]] ssize_t shown = ::write(out, prompt.data(), prompt.size());
  std::optional<std::string> line = take_line(fd, source, read_key);
  explicit_bzero(typed_before_stop, sizeof typed_before_stop);
  typed_count = typed_taken = 0;
  ::tcsetattr(fd, TCSAFLUSH, &saved_tty);
  [[maybe_unused]] ssize_t ended = ::write(out, "\n", 1);
  for (size_t i = 0; i < std::size(kPromptSignals); ++i) {
    ::sigaction(kPromptSignals[i], &before[i], nullptr);
  }
  ::sigprocmask(SIG_SETMASK, &mask_outside, nullptr);
  tty_fd = -1;
  if (opened >= 0) ::close(opened);
  return line;
}

// How many times a refused PIN is asked for on a terminal.
constexpr int kPinTries = 3;

// Hands `line` to `accept` and wipes it, whatever the verdict.
bool hand_over(std::string& line, const AcceptPin& accept) {
  bool accepted = accept(line);
  runtime::wipe(line);
  return accepted;
}

bool say_no_pin() {
  say_error("", "no PIN given");
  return false;
}

// The PIN typed on the terminal `fd`, whichever way it was named. A PIN
// `accept` refuses is asked again at once, as is a second entry (asked
// when enciphering, since a typo would make the file unreadable) that
// differs from the first; after kPinTries failed tries the run ends. An
// empty line (or the end of input) gives up at once.
bool ask_pin_on_terminal(int fd, const std::string& source, const PinSource& pin,
                         const AcceptPin& accept) {
  for (int tries = 0; tries < kPinTries; ++tries) {
    std::optional<std::string> line = ask_on_terminal(fd, source, pin.prompt);
    if (!line) continue;  // too long: said, and a try lost
    if (line->empty()) return say_no_pin();
    if (!accept(*line)) {
      runtime::wipe(*line);
      continue;
    }
    if (pin.again_prompt == nullptr) {
      runtime::wipe(*line);
      return true;
    }
    std::optional<std::string> again = ask_on_terminal(fd, source, pin.again_prompt);
    bool same = again && *again == *line;
    if (again) runtime::wipe(*again);
    runtime::wipe(*line);
    if (same) return true;
    if (again) say_error("", "the two PINs differ");
  }
  say_error("", std::to_string(kPinTries) + " tries; nothing was written");
  return false;
}

// The PIN from a file or a descriptor that is a terminal is typed, so it
// is asked for as on the program's own terminal; any other gives its
// first line, and a refusal is final.
bool take_pin_from(int fd, const std::string& source, const PinSource& pin,
                   const AcceptPin& accept) {
  if (::isatty(fd)) return ask_pin_on_terminal(fd, source, pin, accept);
  std::optional<std::string> line = take_line(fd, source);
  if (!line) return false;
  if (line->empty()) return say_no_pin();
  return hand_over(*line, accept);
}

bool take_pin_from_file(const std::string& path, const PinSource& pin, const AcceptPin& accept) {
  // Not blocking at the open, so a device is looked at before it is read.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    say_error(path, system_message(errno));
    return false;
  }
  struct stat st;
  if (!readable_pin_source(fd, path) || ::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  if ((st.st_mode & (S_IRGRP | S_IROTH)) != 0 && S_ISREG(st.st_mode)) {
    std::string shown = quoted_name(path);
    say_warning(shown + " can be read by others than its owner (chmod 600 " + shown + ")");
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  bool taken = take_pin_from(fd, path, pin, accept);
  ::close(fd);
  return taken;
}

}  // namespace

bool take_pin(const PinSource& pin, const AcceptPin& accept) {
  if (pin.file) return take_pin_from_file(*pin.file, pin, accept);
  if (pin.fd) {
    std::string source = std::string(pin.fd_option) + " " + std::to_string(*pin.fd);
    return readable_pin_source(*pin.fd, source) && take_pin_from(*pin.fd, source, pin, accept);
  }
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    say_error("", std::string("no terminal to ask the ") + pin.what + " on; give it with " +
                      pin.file_option + " or " + pin.fd_option);
    return false;
  }
  bool taken = ask_pin_on_terminal(fd, "/dev/tty", pin, accept);
  ::close(fd);
  return taken;
}

std::optional<std::string> pin_text_for(Command command, const std::string& line) {
  if (line.size() > static_cast<size_t>(cipher::kMaxTypedLength)) {
    say_error("", "the PIN is longer than the " + std::to_string(cipher::kMaxTypedLength) +
                      " characters the PIN prompt takes");
    return std::nullopt;
  }
  for (char ch : line) {
    if (static_cast<unsigned char>(ch) < 32) {
      say_error("", "the PIN holds a control character, which the PIN prompt does not take");
      return std::nullopt;
    }
  }
  bool leading_minus = !line.empty() && line.front() == '-';
  if (command == Command::Decrypt) {
    if (leading_minus) return line;
    std::string text;
    text.reserve(line.size() + 1);
    text.push_back('-');
    text += line;
    return text;
  }
  if (leading_minus) {
    say_error("",
              "a PIN that starts with '-' asks for deciphering; use 'varnoke-batch decrypt' "
              "with the PIN");
    return std::nullopt;
  }
  if (cipher::quits_the_pin_prompt(line)) {
    say_error("", "Q and q end the PIN prompt; they are no PIN");
    return std::nullopt;
  }
  // What the screen promises ("Valid range 0000 to 2999"): other texts the
  // prompt takes give keys nobody meant, and a file nobody can open by
  // the PIN they think they gave.
  bool digits = line.size() <= 4 && std::all_of(line.begin(), line.end(),
                                                [](char ch) { return ch >= '0' && ch <= '9'; });
  if (!digits || (line.size() == 4 && line[0] > '2')) {
    say_error("", "a PIN for enciphering is one to four digits meaning 0000 to 2999");
    return std::nullopt;
  }
  return line;
}

}  // namespace batch
