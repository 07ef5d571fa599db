#include "batch/pin_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "batch/messages.h"
#include "runtime/line_editor.h"

namespace batch {

namespace {

// The first line of `fd`, read a byte at a time so nothing after it is
// taken from a shared descriptor. False with errno on a refused read.
bool read_first_line(int fd, std::string& line) {
  line.clear();
  for (;;) {
    char ch;
    ssize_t n = ::read(fd, &ch, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0 || ch == '\n') break;
    line.push_back(ch);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// The terminal's settings while the PIN is typed, put back by a signal too.
int tty_fd = -1;
struct termios saved_tty;

void restore_tty() {
  if (tty_fd >= 0) ::tcsetattr(tty_fd, TCSAFLUSH, &saved_tty);
}

void restore_tty_and_end(int signal_number) {
  restore_tty();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

std::optional<std::string> read_pin_from_tty() {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    say_error("", "no terminal to ask the PIN on; give it with --pin-file or --pin-fd");
    return std::nullopt;
  }
  struct termios quiet;
  if (::tcgetattr(fd, &saved_tty) != 0) {
    say_error("/dev/tty", system_message(errno));
    ::close(fd);
    return std::nullopt;
  }
  quiet = saved_tty;
  quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL));
  quiet.c_lflag |= ICANON;
  tty_fd = fd;
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) ::signal(s, restore_tty_and_end);
  // Echo goes off before the prompt shows, so nothing typed after it is
  // ever echoed or flushed away.
  ::tcsetattr(fd, TCSAFLUSH, &quiet);
  static constexpr char kPrompt[] = "PIN: ";
  [[maybe_unused]] ssize_t shown = ::write(fd, kPrompt, sizeof kPrompt - 1);
  std::string line;
  bool ok = read_first_line(fd, line);
  int err = errno;
  restore_tty();
  [[maybe_unused]] ssize_t ended = ::write(fd, "\n", 1);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) ::signal(s, SIG_DFL);
  tty_fd = -1;
  ::close(fd);
  if (!ok) {
    say_error("/dev/tty", system_message(err));
    return std::nullopt;
  }
  return line;
}

std::optional<std::string> read_pin_from_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    say_error(path, system_message(errno));
    if (fd >= 0) ::close(fd);
    return std::nullopt;
  }
  if ((st.st_mode & (S_IRGRP | S_IROTH)) != 0 && S_ISREG(st.st_mode)) {
    say_warning(path + " can be read by others than its owner (chmod 600 " + path + ")");
  }
  std::string line;
  bool ok = read_first_line(fd, line);
  int err = errno;
  ::close(fd);
  if (!ok) {
    say_error(path, system_message(err));
    return std::nullopt;
  }
  return line;
}

}  // namespace

std::optional<std::string> read_pin(const BatchOptions& options) {
  if (options.pin_file) return read_pin_from_file(*options.pin_file);
  if (options.pin_fd) {
    std::string line;
    if (!read_first_line(*options.pin_fd, line)) {
      int err = errno;
      say_error("--pin-fd " + std::to_string(*options.pin_fd), system_message(err));
      return std::nullopt;
    }
    return line;
  }
  return read_pin_from_tty();
}

std::optional<std::string> pin_text_for(Command command, const std::string& line) {
  if (line.size() > static_cast<size_t>(runtime::kMaxTypedLength)) {
    say_error("", "the PIN is longer than the " + std::to_string(runtime::kMaxTypedLength) +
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
  if (command == Command::Decrypt) return leading_minus ? line : "-" + line;
  if (leading_minus) {
    say_error("",
              "a PIN that starts with '-' asks for deciphering; use 'varnoke-batch decrypt' "
              "with the PIN");
    return std::nullopt;
  }
  if (line == "Q" || line == "q") {
    say_error("", "Q and q end the PIN prompt; they are no PIN");
    return std::nullopt;
  }
  return line;
}

}  // namespace batch
