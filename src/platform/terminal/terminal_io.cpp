// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/terminal/terminal_io.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <string>

#include "runtime/doorbell.h"
#include "runtime/file_system.h"

namespace platform {

namespace {

// Every signal whose default action ends the process and that the program
// does not handle itself (SIGINT, SIGTERM, SIGHUP, SIGFPE) or ignore
// (SIGPIPE, SIGXFSZ): the terminal is put back before it takes its course.
constexpr std::array<int, 16> kEndingSignals{
    SIGSEGV, SIGBUS,  SIGILL,    SIGABRT, SIGQUIT, SIGTRAP,   SIGSYS, SIGUSR1,
    SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGSTKFLT, SIGPWR, SIGIO};
// Caps how many real-time signals, counted from SIGRTMIN, get the ending handler; both the install
// loop and on_ending_signal stop at this count or at SIGRTMAX, so an index into
// previous_real_time_actions stays below 32.
constexpr int kRealTimeSignals_max = 32;

// The modes found at entry, put back on leaving and on a stop for the shell.
struct termios saved_modes;
// The raw modes in force, set again by continue_program_screen whatever the shell did meanwhile.
struct termios program_modes;
// Written before any handler that reads them is installed, then only read.
std::string screen_modes_on;
std::string screen_modes_off;
std::atomic<bool> entered{false};
// Turned true at most once, through exchange, so the off sequence and the saved modes go out once
// even when a signal handler and a thread both leave.
std::atomic<bool> left{false};
std::atomic<bool> suspended{false};  // the terminal is the shell's while the process stops
std::atomic<bool> size_changed{false};
std::atomic<bool> stop_asked{false};
std::atomic<bool> continued{false};
void (*hang_up_handler)() = nullptr;
void (*wake_handler)() = nullptr;
// Slot i holds what kEndingSignals[i] did before entry, for on_ending_signal to put back.
std::array<struct sigaction, kEndingSignals.size()> previous_actions;
std::array<struct sigaction, kRealTimeSignals_max> previous_real_time_actions;

static_assert(std::atomic<bool>::is_always_lock_free, "signal handlers use these flags");

// Every byte out to the terminal; only async-signal-safe calls.
bool write_all(std::string_view bytes) {
  return runtime::write_all(STDOUT_FILENO, bytes.data(), bytes.size()) == bytes.size();
}

void on_size_change(int) {
  // errno is kept because the interrupted code may be about to read it.
  const int saved_errno = errno;
  size_changed.store(true);
  runtime::ring_doorbell();  // the display refresh redraws for the new size
  errno = saved_errno;
}

void on_stop_request(int) {
  const int saved_errno = errno;
  // Only noted here; the thread woken by wake_handler stops the process outside the handler.
  stop_asked.store(true);
  if (wake_handler) wake_handler();
  errno = saved_errno;
}

void on_continue(int) {
  const int saved_errno = errno;
  continued.store(true);
  if (wake_handler) wake_handler();
  errno = saved_errno;
}

void on_hang_up(int) {
  if (hang_up_handler) hang_up_handler();
}

// Puts the terminal back, then lets the signal do what it would have done.
void on_ending_signal(int signal_number) {
  const int saved_errno = errno;
  // The terminal is put back first, then the earlier action is reinstalled, so the raise below
  // takes the old course instead of entering this handler again.
  leave_program_screen();
  for (size_t i = 0; i < kEndingSignals.size(); ++i) {
    if (kEndingSignals[i] == signal_number) sigaction(signal_number, &previous_actions[i], nullptr);
  }
  // Real-time numbers are known only at run time: SIGRTMIN+3 gives slot 3, while a negative
  // difference means a signal handled by the loop above.
  const int real_time = signal_number - SIGRTMIN;
  if (real_time >= 0 && real_time < kRealTimeSignals_max && signal_number <= SIGRTMAX) {
    sigaction(signal_number, &previous_real_time_actions[static_cast<size_t>(real_time)], nullptr);
  }
  errno = saved_errno;
  raise(signal_number);
}

void install(int signal_number, void (*handler)(int), struct sigaction* previous = nullptr) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Reads and writes interrupted by these handlers resume rather than fail with EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, previous);
}

}  // namespace

bool stdio_is_terminal() {
  return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
}

std::optional<TerminalSize> terminal_size() {
  struct winsize ws {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) return std::nullopt;
  return TerminalSize{ws.ws_col, ws.ws_row};
}

bool enter_program_screen(const TerminalCaps& modes) {
  // A second call changes nothing, so the saved modes stay those from before the first entry.
  if (entered.load()) return false;
  if (tcgetattr(STDIN_FILENO, &saved_modes) != 0) return false;
  screen_modes_on = modes.on;
  screen_modes_off = modes.off;
  struct termios raw = saved_modes;
  // Input bytes are no longer translated, stripped or taken for flow control, so each reaches the
  // key decoder as typed.
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  // Echo, line editing and the signal keys go, so Ctrl+C and Ctrl+Z arrive as bytes.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  // A read returns once one byte is there, with no byte timer; waits for a lone Esc are left to
  // poll.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return false;
  // Recorded only once tcsetattr succeeded, so a failure leaves no handler installed.
  program_modes = raw;
  entered.store(true);
  for (size_t i = 0; i < kEndingSignals.size(); ++i) {
    install(kEndingSignals[i], on_ending_signal, &previous_actions[i]);
  }
  for (int s = SIGRTMIN; s <= SIGRTMAX && s - SIGRTMIN < kRealTimeSignals_max; ++s) {
    install(s, on_ending_signal, &previous_real_time_actions[static_cast<size_t>(s - SIGRTMIN)]);
  }
  // Written after the handlers are in, so a crash from here on still puts the screen back.
  write_all(screen_modes_on);
  return true;
}

void leave_program_screen() {
  if (!entered.load() || left.exchange(true)) return;
  // While suspended, stop_program_screen has already written the off sequence.
  if (!suspended.load()) write_all(screen_modes_off);
  tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
}

void stop_program_screen() {
  // Only the first stop since a continue puts the terminal back, after queued output drains;
  // SIGSTOP is sent in every case and the call returns after SIGCONT.
  if (entered.load() && !left.load() && !suspended.exchange(true)) {
    write_all(screen_modes_off);
    tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_modes);
  }
  kill(getpid(), SIGSTOP);
}

void continue_program_screen() {
  if (!entered.load() || left.load()) return;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &program_modes);
  write_all(screen_modes_on);
  // Cleared last, so write_terminal refuses drawing until raw input and the on sequence are back.
  suspended.store(false);
}

bool write_terminal(std::string_view bytes) {
  if (left.load() || suspended.load()) return false;
  return write_all(bytes);
}

void install_terminal_signal_handlers(void (*hang_up)(), void (*wake)()) {
  hang_up_handler = hang_up;
  wake_handler = wake;
  install(SIGWINCH, on_size_change);
  install(SIGHUP, on_hang_up);
  install(SIGTSTP, on_stop_request);
  install(SIGCONT, on_continue);
}

bool take_stop_request() {
  // Read and cleared in one step: two SIGTSTP before a take count as one.
  return stop_asked.exchange(false);
}

bool take_continue() {
  return continued.exchange(false);
}

bool take_size_change() {
  return size_changed.exchange(false);
}

}  // namespace platform
