// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/line_editor.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/char_codes.h"
#include "runtime/doorbell.h"
#include "runtime/errors.h"
#include "runtime/key_queue.h"
#include "runtime/run_state.h"
#include "runtime/screen.h"
#include "runtime/secrets.h"

namespace runtime {

namespace {

constexpr size_t kTabWidth = 8;
constexpr char kQuote = '"';
constexpr char kComma = ',';
constexpr char kMaskByte = '*';

// One-byte codes the editor gives a meaning of its own; every other value
// is typed.
enum EditKey : uint8_t {
  kBackspace = 8,
  kTab = 9,
  kEnter = 13,
};

bool is_ignored(uint8_t k) {
  return (k >= 10 && k <= 12) || (k >= 28 && k <= 31);
}

// The line being edited, and the screen as it was before editing began.
// The saved cells live in the editor itself, so taking the snapshot can
// never fail for want of memory.
struct Editor {
  InputForm form;
  Echo echo;
  std::string typed;
  size_t owed_spaces = 0;  // left over from a Tab
  std::array<uint32_t, kRows * kColumns> saved_cells{};
  int saved_row1 = 1;
  int saved_col1 = 1;
  bool saved_deferred_break = false;
};

// The answer a typed line gives, as a part of the line (no copy: the line
// may be a PIN), or nothing when the form refuses the line. Every prefix of
// an accepted line is accepted too, so checking the whole line after each
// appended byte is the same as checking that byte.
std::optional<std::string_view> answer_of(InputForm form, std::string_view typed) {
  if (form == InputForm::WholeLine) return typed;
  if (typed.empty() || typed.front() != kQuote) {
    if (typed.find(kComma) != std::string_view::npos) return std::nullopt;
    return typed;
  }
  size_t close = typed.find(kQuote, 1);
  if (close == std::string_view::npos) return typed.substr(1);  // still open: as far as it goes
  if (close + 1 != typed.size()) return std::nullopt;           // nothing after the closing quote
  return typed.substr(1, close - 1);
}

// Puts the answer of the typed line into `answer`; what `answer` held
// before is wiped, and no other copy is made. The bytes go over one at a
// time: a library copy moves them through vector registers, which the
// loader saves on the stack when it binds a library call for the first
// time, and there they stay.
void give_answer(Text& answer, InputForm form, const std::string& typed) {
  wipe(answer.bytes);
  const std::string_view given = answer_of(form, typed).value_or(std::string_view());
  answer.bytes.resize(given.size());
  const volatile char* from = given.data();
  volatile char* to = answer.bytes.data();
  for (size_t i = 0; i < given.size(); ++i) to[i] = from[i];
}

void save_screen(Editor& e) {
  for (size_t i = 0; i < e.saved_cells.size(); ++i) {
    e.saved_cells[i] = screen.cells[i].load(std::memory_order_relaxed);
  }
  e.saved_row1 = screen.cursor_row1;
  e.saved_col1 = screen.cursor_col1;
  e.saved_deferred_break = screen.deferred_break;
}

void restore_screen(const Editor& e) {
  for (size_t i = 0; i < e.saved_cells.size(); ++i) {
    screen.cells[i].store(e.saved_cells[i], std::memory_order_relaxed);
  }
  screen.cursor_row1 = e.saved_row1;
  screen.cursor_col1 = e.saved_col1;
  screen.deferred_break = e.saved_deferred_break;
  mark_changed(screen);
}

// Writes typed bytes at the cursor as the echo shows them.
void echo_bytes(const Editor& e, std::string_view bytes) {
  if (e.echo == Echo::Masked) {
    print_text(Text(std::string(bytes.size(), kMaskByte)), false);
  } else {
    print_text(Text(std::string(bytes)), false);
  }
}

// Drops the last typed byte: the screen goes back to the snapshot and the
// rest of the line is written again, so whatever the byte covered reappears.
void remove_last(Editor& e) {
  e.typed.pop_back();
  restore_screen(e);
  echo_bytes(e, e.typed);
}

void type_byte(Editor& e, uint8_t k) {
  if (e.typed.size() >= static_cast<size_t>(kMaxTypedLength)) return;
  e.typed.push_back(static_cast<char>(k));
  echo_bytes(e, std::string_view(e.typed).substr(e.typed.size() - 1));
  if (!answer_of(e.form, e.typed)) remove_last(e);  // a refused key leaves no trace
}

void show_input_cursor(bool shown) {
  InputCursor c{shown, static_cast<uint8_t>(screen.cursor_row1 - 1),
                static_cast<uint8_t>(screen.cursor_col1 - 1), screen.foreground};
  screen.input_cursor.store(pack_cursor(c), std::memory_order_relaxed);
  mark_changed(screen);
}

// The next one-byte code for the editor, or nothing when the run is being
// stopped. Spaces owed by a Tab come first and need no wait; two-byte codes
// are taken and ignored.
std::optional<uint8_t> next_key(Editor& e) {
  if (e.owed_spaces > 0) {
    --e.owed_spaces;
    return uint8_t{' '};
  }
  std::optional<uint8_t> k;
  show_input_cursor(true);
  sleep_until([&k] {
    if (stop_requested()) return true;
    while (auto key = take_key(key_queue)) {
      if (key->two_byte()) continue;
      k = key->ch;
      return true;
    }
    return false;
  });
  show_input_cursor(false);
  return k;
}

}  // namespace

void input_line(Text& answer, InputForm form, bool end_line, Echo echo) {
  if (error_pending()) return;
  Editor e{form, echo, {}, 0};
  e.typed.reserve(kMaxTypedLength);
  save_screen(e);
  for (;;) {
    std::optional<uint8_t> k = next_key(e);
    if (!k) {  // being stopped: the caller parks at once
      give_answer(answer, form, e.typed);
      wipe(e.typed);
      return;
    }
    if (*k == kEnter) break;
    if (is_ignored(*k)) continue;
    switch (*k) {
      case kBell:
        print_text(Text("\a"), false);  // the pause, nothing typed
        break;
      case kTab:
        e.owed_spaces = kTabWidth - e.typed.size() % kTabWidth;
        break;
      case kBackspace:
        if (!e.typed.empty()) remove_last(e);
        break;
      default:
        type_byte(e, *k);
        break;
    }
  }
  if (end_line) print_text(Text(), true);
  give_answer(answer, form, e.typed);
  // The answer may be a PIN: the editor keeps no copy of it.
  wipe(e.typed);
}

Text read_keys(int32_t count) {
  if (error_pending()) return Text();
  if (count < 0) {
    raise_error(ErrorNumber::IllegalFunctionCall);
    return Text();
  }
  std::string got;
  sleep_until([&got, count] {
    while (static_cast<int32_t>(got.size()) < count && !stop_requested()) {
      auto key = take_key(key_queue);
      if (!key) return false;
      got.push_back(static_cast<char>(key->ch));
    }
    return true;
  });
  return Text(std::move(got));
}

}  // namespace runtime
