// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "runtime/clock.h"
#include "runtime/doorbell.h"
#include "runtime/errors.h"
#include "runtime/key_queue.h"
#include "runtime/run_state.h"
#include "runtime/screen.h"
#include "runtime/screen_fixture.h"
#include "runtime/secrets.h"
#include "support/privileged.h"
#include "support/process_memory.h"

namespace {

using runtime::Echo;
using runtime::InputForm;
using runtime::KeyCode;
using runtime::screen;
using runtime::Text;
using screen_test::cell_at;
using screen_test::expect_cursor;
using screen_test::label_row;
using screen_test::label_rows;
using screen_test::row_codes;

using Keys = std::vector<KeyCode>;

// Concatenates key lists so that cases read as T("abc") + kEnter.
Keys operator+(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Typed characters, one key each.
Keys T(std::string_view s) {
  Keys k;
  // Scan code 0 with a nonzero character makes each typed byte a one-byte code.
  for (char c : s) k.push_back(KeyCode{static_cast<uint8_t>(c), 0});
  return k;
}
// One key with a one-byte code.
Keys K(uint8_t code, int times = 1) {
  return Keys(static_cast<size_t>(times), KeyCode{code, 0});
}
// One key with a two-byte code: 0 and the scan code.
Keys S(uint8_t scan) {
  return Keys{KeyCode{0, scan}};
}

const Keys kEnter = K(13);
const Keys kBackspace = K(8);
const Keys kTab = K(9);

// Types keys from a second thread, as the window would, waiting whenever
// the queue is full so that no key is dropped.
class Typist {
 public:
  // The keys are moved into the thread's lambda, so the caller's vector need not outlive the
  // Typist.
  explicit Typist(Keys keys)
      : thread_([keys = std::move(keys)] {
          for (KeyCode k : keys) {
            while (!runtime::push_key(runtime::key_queue, k)) runtime::sleep_ms(1);
          }
        }) {}
  // Joining here means a block holding a Typist ends only after every key was pushed. The tests
  // check results after such a block.
  ~Typist() { thread_.join(); }

 private:
  std::thread thread_;
};

runtime::InputCursor input_cursor() {
  // The cursor lives packed in one atomic word; unpack_cursor splits it into shown, row0, col0 and
  // fg.
  return runtime::unpack_cursor(screen.input_cursor.load());
}

// Waits (without a time limit of its own: the test's timeout guards it)
// until the editor shows its cursor at the given cell.
void await_cursor_at(int row1, int col1) {
  for (;;) {
    auto c = input_cursor();
    // row1 and col1 are counted from 1, while the unpacked cursor counts from 0.
    if (c.shown && c.row0 == row1 - 1 && c.col0 == col1 - 1) return;
    runtime::sleep_ms(1);
  }
}

class LineEditorTest : public screen_test::ScreenFixture {
 protected:
  // Row 3 holds a message, and the editor starts over it at row 3, column 1.
  static constexpr const char* kMessage = "0123456789";
  // Writes kMessage on row 3 and moves back to column 1, so the editor overwrites the message. The
  // table can then check what erasing brings back.
  void SetUp() override {
    ScreenFixture::SetUp();
    runtime::move_cursor(3, 1);
    runtime::print_text(kMessage, false);
    runtime::move_cursor(3, 1);
  }
};

// ============================================================ key sequences

struct EditCase {
  const char* why;
  InputForm form;
  Echo echo;
  Keys keys;  // Enter included
  std::string answer;
  std::string shown;  // row 3 from column 1 afterwards
};

// Lets googletest name each parameter by its why text in failure output.
void PrintTo(const EditCase& c, std::ostream* os) {
  *os << c.why;
}

class EditSequence : public LineEditorTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditSequence, AnswerAndCells) {
  const EditCase& c = GetParam();
  // Starts as "untouched" so that a case expecting an empty answer proves input_line overwrote it.
  Text answer = "untouched";
  {
    Typist typist(c.keys);
    runtime::input_line(answer, c.form, true, c.echo);
  }
  EXPECT_EQ(answer.bytes, c.answer);
  EXPECT_EQ(row_codes(3, 1, static_cast<int>(c.shown.size())), c.shown);
  // Enter with line end leaves the cursor at row 4, column 1.
  expect_cursor(4, 1);
  EXPECT_FALSE(input_cursor().shown);
  EXPECT_FALSE(runtime::key_waiting(runtime::key_queue));
}

constexpr InputForm W = InputForm::WholeLine;
constexpr InputForm F = InputForm::SingleField;
constexpr Echo P = Echo::Plain;
constexpr Echo M = Echo::Masked;

// Builds a string from byte values, for control bytes awkward to write as literals.
std::string str(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// Worked Tab cases: tab stops fall every eight columns, so after "abc" the Tab owes 5 spaces and
// "d" lands in column 9, leaving the message's "9" in column 10. After eight bytes a full 8 spaces
// are owed. In a single field, a comma outside quotes is refused, an opening quote makes commas
// ordinary and is not stored, and after a closing quote every key is refused. A quote that is not
// first is an ordinary byte.
INSTANTIATE_TEST_SUITE_P(
    BothForms, EditSequence,
    ::testing::Values(
        EditCase{"typed line", W, P, T("abc") + kEnter, "abc", "abc3456789"},
        EditCase{"Enter alone", W, P, kEnter, "", "0123456789"},
        EditCase{"Backspace on an empty line", W, P, kBackspace + T("a") + kEnter, "a",
                 "a123456789"},
        EditCase{"deleting brings the message back", W, P, T("xyz") + K(8, 3) + kEnter, "",
                 "0123456789"},
        EditCase{"deleting one byte", F, P, T("xyz") + kBackspace + kEnter, "xy", "xy23456789"},
        EditCase{"Esc is stored", W, P, K(27) + T("a") + kEnter, "\033a", "\033a23456789"},
        EditCase{"arrows, Delete and F1 do nothing", W, P,
                 S(72) + T("a") + S(83) + S(80) + S(59) + T("b") + kEnter, "ab", "ab23456789"},
        EditCase{"ignored codes", W, P,
                 T("a") + K(10) + K(11) + K(12) + K(28) + K(29) + K(30) + K(31) + T("b") + kEnter,
                 "ab", "ab23456789"},
        EditCase{"control letters are stored", W, P, K(1) + K(6) + K(14) + K(26) + kEnter,
                 str({1, 6, 14, 26}), str({1, 6, 14, 26}) + "456789"},
        EditCase{"bell adds nothing", W, P, T("a") + K(7) + T("b") + kEnter, "ab", "ab23456789"},
        EditCase{"Tab after three bytes owes five spaces", W, P, T("abc") + kTab + T("d") + kEnter,
                 "abc     d", "abc     d9"},
        EditCase{"Tab on an empty line owes eight", W, P, kTab + T("x") + kEnter, "        x",
                 "        x9"},
        EditCase{"Tab after eight bytes owes eight", W, P, T("12345678") + kTab + kEnter,
                 "12345678        ", "12345678        "},
        EditCase{"Backspace takes one owed space back", W, P, T("abc") + kTab + kBackspace + kEnter,
                 "abc    ", "abc    789"},
        EditCase{"whole line keeps commas and quotes", W, P, T("a,\"b\",c") + kEnter, "a,\"b\",c",
                 "a,\"b\",c789"},
        EditCase{"field: comma refused", F, P, T("a,b") + kEnter, "ab", "ab23456789"},
        EditCase{"field: quoted value", F, P, T("\"abc\"") + kEnter, "abc", "\"abc\"56789"},
        EditCase{"field: lone quote", F, P, T("\"") + kEnter, "", "\"123456789"},
        EditCase{"field: quoted commas", F, P, T("\"x,y\"") + kEnter, "x,y", "\"x,y\"56789"},
        EditCase{"field: open quote as far as it goes", F, P, T("\"a,b") + kEnter, "a,b",
                 "\"a,b456789"},
        EditCase{"field: nothing after the closing quote", F, P,
                 T("\"ab\"x,\"") + kTab + K(27) + kEnter, "ab", "\"ab\"456789"},
        EditCase{"field: Backspace reopens the quote", F, P,
                 T("\"ab\"") + kBackspace + T("c,d") + kEnter, "abc,d", "\"abc,d6789"},
        EditCase{"field: quote later is an ordinary byte", F, P, T("a\"b\"c") + kEnter, "a\"b\"c",
                 "a\"b\"c56789"},
        EditCase{"field: spaces stay", F, P, T("  a b  ") + kEnter, "  a b  ", "  a b  789"},
        EditCase{"masked: stars on screen, bytes in the answer", W, M, T("1234") + kEnter, "1234",
                 "****456789"},
        EditCase{"masked: Backspace restores what was under the star", F, M,
                 T("12") + kBackspace + T("3") + kEnter, "13", "**23456789"},
        EditCase{"masked: refused comma leaves no star", F, M, T("1,2") + kEnter, "12",
                 "**23456789"},
        EditCase{"masked: Tab shows its spaces as stars", W, M, T("-") + kTab + kEnter, "-       ",
                 "********89"}));

// ============================================================ limits and layout

TEST_F(LineEditorTest, At255BytesFurtherKeysAreIgnored) {
  for (InputForm form : {InputForm::WholeLine, InputForm::SingleField}) {
    // Called for each form; rows 1 to 3 end up full, so each form's editor begins at row 1.
    runtime::open_screen();
    Text answer;
    {
      // 256 x's then Tab: the answer stops at 255 bytes and the Tab adds nothing more.
      Typist typist(T(std::string(256, 'x')) + kTab + kEnter);
      runtime::input_line(answer, form, true);
    }
    EXPECT_EQ(answer.bytes, std::string(255, 'x'));
    std::string xs(80, 'x');
    // 255 = 3 × 80 + 15, so three full rows and 15 x's on row 4. Column 16 stays blank because the
    // refused Tab drew nothing.
    EXPECT_EQ(row_codes(1) + row_codes(2) + row_codes(3), xs + xs + xs);
    EXPECT_EQ(row_codes(4, 1, 16), std::string(15, 'x') + " ");
    expect_cursor(5, 1);
  }
}

// The answer's buffer may have held a PIN: what it held is wiped before
// the new answer goes in, so a shorter answer leaves no tail of it.
TEST_F(LineEditorTest, AShorterAnswerLeavesNothingOfTheOldOneInItsBuffer) {
  const std::string old_answer = "-QWKZXV-JMPRTB-5678-QWKZXV-JMPRTB-5678";
  Text answer;
  // Reserving first puts the old answer in a heap buffer whose address and capacity are recorded.
  // The bytes past the new answer can then be read afterwards.
  answer.bytes.reserve(64);
  answer.bytes = old_answer;
  const char* buffer = answer.bytes.data();
  const size_t capacity = answer.bytes.capacity();
  {
    Typist typist(T("12") + kEnter);
    runtime::input_line(answer, InputForm::WholeLine, true, Echo::Masked);
  }
  EXPECT_EQ(answer.bytes, "12");
  // If input_line had put the answer in another buffer, the wiped one would go unchecked, so the
  // same pointer is required.
  ASSERT_EQ(answer.bytes.data(), buffer) << "the answer must go into the buffer that was wiped";
  // Takes everything from the end of "12" up to capacity; every byte must be zero.
  std::string tail(buffer + answer.bytes.size(), capacity - answer.bytes.size());
  EXPECT_EQ(tail, std::string(tail.size(), '\0'));
}

// A typed PIN leaves no copy in the editor's own buffer once it is freed.
// A child types a line long enough for that buffer to come from the heap,
// where a freed block keeps all but its first bytes, then waits to be
// searched; the text is computed, so no copy of it lies in the program.
TEST_F(LineEditorTest, PrivilegedATypedLineIsWipedBeforeItsBufferIsFreed) {
  if (!testsupport::can_read_process_memory()) {
    VARNOKE_SKIP_UNPRIVILEGED("reading another process's memory needs root");
  }
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer starts no thread in a child forked from threads";
#endif
  constexpr size_t kLength = 48;
  // Each letter is computed at run time, so the searched text is never a literal in the binary.
  auto letter = [](size_t i) { return static_cast<char>('A' + (i * 11 + i / 3 + 5) % 26); };
  // Runs the first lambda in a child and searches the child's memory for each needle from the
  // second. An empty result is read as the child having exited early.
  auto found = testsupport::child_memory_holding(
      [&] {
        Keys keys;
        for (size_t i = 0; i < kLength; ++i) {
          keys.push_back(KeyCode{static_cast<uint8_t>(letter(i)), 0});
        }
        Text answer;
        // Reserved up front so the answer never grows and leaves no copy behind in a freed smaller
        // block.
        answer.bytes.reserve(kLength + 8);
        {
          Typist typist(keys + kEnter);
          runtime::input_line(answer, InputForm::WholeLine, true, Echo::Masked);
        }
        // The child wipes its own answer and key list, so any copy still found must be one the
        // editor left.
        bool whole = answer.bytes.size() == kLength;
        runtime::wipe(answer.bytes);
        runtime::wipe(keys);
        if (!whole) ::_exit(1);
      },
      [&] {
        std::string needle;
        // Letters 24 to 39 lie past the first bytes of a freed block, which the allocator reuses
        // for its bookkeeping.
        for (size_t i = 24; i < 40; ++i) needle.push_back(letter(i));
        return std::vector<std::string>{needle};
      });
  ASSERT_TRUE(found.has_value()) << "the child did not take the whole line";
  // The main stack is searched too: a library copy into the answer once
  // left the line's tail in vector registers, and the loader saved them
  // there when it bound the next library call.
  std::string places;
  for (const std::string& w : (*found)[0]) places += "\n  " + w;
  EXPECT_TRUE(places.empty()) << "the typed line is still in" << places;
}

TEST_F(LineEditorTest, BackspaceAfterAScrollRestoresTheScreenAsItWas) {
  label_rows();
  // Column 78 means "abc" fills columns 78 to 80, and "d" and "e" go past the row's end before the
  // two Backspaces remove them.
  runtime::move_cursor(29, 78);
  Text answer;
  {
    Typist typist(T("abcde") + kBackspace + kBackspace + kEnter);
    runtime::input_line(answer, InputForm::WholeLine, true);
  }
  EXPECT_EQ(answer.bytes, "abc");
  // Only "abc" was left, ending in column 80; Enter's line end scrolled once.
  for (int row1 = 1; row1 <= 27; ++row1) EXPECT_EQ(row_codes(row1), label_row(row1 + 1)) << row1;
  EXPECT_EQ(row_codes(28), label_row(29).substr(0, 77) + "abc");
  EXPECT_EQ(row_codes(29), screen_test::blank_row());
  EXPECT_EQ(row_codes(30), label_row(30));
  expect_cursor(29, 1);
}

TEST_F(LineEditorTest, StartingOnADeferredBreak) {
  runtime::move_cursor(2, 1);
  // An 80-byte prompt fills row 2 and leaves deferred_break set. The editor starts at row 3, and
  // Backspace must not reach back across into row 2.
  runtime::print_text(Text(std::string(80, '>')), false);  // a prompt that fills the row
  ASSERT_TRUE(screen.deferred_break);
  Text answer;
  {
    Typist typist(T("a") + kBackspace + T("bc") + kEnter);
    runtime::input_line(answer, InputForm::WholeLine, true);
  }
  EXPECT_EQ(answer.bytes, "bc");
  EXPECT_EQ(row_codes(2), std::string(80, '>'));
  // "bc" overwrote "01" of the message; the rest of the message stays.
  EXPECT_EQ(row_codes(3, 1, 4), "bc23");
  expect_cursor(4, 1);
}

TEST_F(LineEditorTest, WithoutLineEndTheCursorStaysAfterTheText) {
  Text answer;
  {
    Typist typist(T("ab") + kEnter);
    // With the third argument false, Enter ends no line and the cursor stays at column 3, just
    // after "ab".
    runtime::input_line(answer, InputForm::WholeLine, false);
  }
  EXPECT_EQ(answer.bytes, "ab");
  expect_cursor(3, 3);
}

TEST_F(LineEditorTest, CursorShownInTheForegroundWhileWaiting) {
  runtime::set_foreground(14);
  runtime::move_cursor(7, 12);
  Text answer;
  std::thread user([] {
    // The user thread types only once the editor shows its cursor. It then checks that the cursor
    // and the typed cell both take foreground 14 before sending Enter.
    await_cursor_at(7, 12);
    runtime::push_key(runtime::key_queue, KeyCode{'q', 0});
    await_cursor_at(7, 13);
    EXPECT_EQ(input_cursor().fg, 14);
    EXPECT_EQ(cell_at(7, 12).code, 'q');
    EXPECT_EQ(cell_at(7, 12).fg, 14);
    runtime::push_key(runtime::key_queue, KeyCode{13, 0});
  });
  runtime::input_line(answer, InputForm::WholeLine, true);
  user.join();
  EXPECT_EQ(answer.bytes, "q");
  EXPECT_FALSE(input_cursor().shown);
}

// ============================================================ pending error and stop

TEST_F(LineEditorTest, NoAnswerWhileAnErrorIsPending) {
  runtime::push_key(runtime::key_queue, KeyCode{'a', 0});
  runtime::push_key(runtime::key_queue, KeyCode{13, 0});
  // With an error pending, input_line returns at once. It takes no key, keeps the answer "kept",
  // and draws nothing.
  runtime::raise_error(53);
  Text answer = "kept";
  runtime::input_line(answer, InputForm::SingleField, true);
  EXPECT_EQ(answer.bytes, "kept");
  EXPECT_EQ(row_codes(3, 1, 10), kMessage);
  expect_cursor(3, 1);
  EXPECT_TRUE(runtime::key_waiting(runtime::key_queue));
}

TEST_F(LineEditorTest, StopReturnsAtOnceWithWhatWasTyped) {
  Text answer;
  std::thread stopper([] {
    runtime::push_key(runtime::key_queue, KeyCode{'a', 0});
    runtime::push_key(runtime::key_queue, KeyCode{'b', 0});
    // Waits until both keys are shown, with the cursor in column 3. Only then does it set the stop
    // and ring the doorbell that wakes the sleeping editor.
    await_cursor_at(3, 3);
    runtime::run_state.stop_requested = 1;
    runtime::ring_doorbell();
  });
  runtime::input_line(answer, InputForm::WholeLine, true);
  stopper.join();
  EXPECT_EQ(answer.bytes, "ab");
  expect_cursor(3, 3);  // the line was not ended
  EXPECT_FALSE(input_cursor().shown);
}

TEST_F(LineEditorTest, StopAlreadyRequestedTakesNoKey) {
  runtime::push_key(runtime::key_queue, KeyCode{'a', 0});
  runtime::run_state.stop_requested = 1;
  runtime::ring_doorbell();
  Text answer = "old";
  // A stop set beforehand empties the answer, yet the queued key stays untouched.
  runtime::input_line(answer, InputForm::WholeLine, true);
  EXPECT_EQ(answer.bytes, "");
  EXPECT_TRUE(runtime::key_waiting(runtime::key_queue));
  EXPECT_EQ(row_codes(3, 1, 10), kMessage);
}

// ============================================================ read_keys

TEST_F(LineEditorTest, ReadKeysGivesTheFirstByteOfEachCode) {
  struct Case {
    const char* why;
    Keys keys;
    int32_t count;
    std::string want;
  };
  // Only the first byte of each code is returned, so a two-byte code gives NUL.
  const Case cases[] = {
      {"Enter", kEnter, 1, "\r"},
      {"up arrow", S(72), 1, std::string(1, '\0')},
      {"Esc", K(27), 1, "\x1b"},
      {"mixed", T("a") + S(59) + T("b"), 3, std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    for (KeyCode k : c.keys) runtime::push_key(runtime::key_queue, k);
    EXPECT_EQ(runtime::read_keys(c.count).bytes, c.want) << c.why;
    EXPECT_FALSE(runtime::key_waiting(runtime::key_queue)) << c.why;
  }
}

TEST_F(LineEditorTest, ReadKeysTakesNoMoreThanAskedAndShowsNothing) {
  // An unchanged change counter afterwards proves read_keys drew nothing. read_keys(0) returns
  // empty without waiting.
  uint64_t changes = screen.changes.load();
  for (KeyCode k : T("xyz")) runtime::push_key(runtime::key_queue, k);
  EXPECT_EQ(runtime::read_keys(2).bytes, "xy");
  EXPECT_EQ(runtime::read_keys(0).bytes, "");
  EXPECT_EQ(runtime::read_keys(1).bytes, "z");
  EXPECT_EQ(screen.changes.load(), changes);
  EXPECT_FALSE(input_cursor().shown);
}

TEST_F(LineEditorTest, ReadKeysWaitsForKeysTypedLater) {
  Text got;
  {
    Typist typist(T("lm"));
    got = runtime::read_keys(2);
  }
  EXPECT_EQ(got.bytes, "lm");
}

TEST_F(LineEditorTest, ReadKeysWithAnErrorPendingOrANegativeCount) {
  runtime::push_key(runtime::key_queue, KeyCode{'a', 0});
  // A negative count leaves a pending error. The next read_keys then returns empty and the key 'a'
  // stays queued.
  runtime::read_keys(-1);
  EXPECT_EQ(runtime::current_job().pending_error.load(), 5u);
  EXPECT_EQ(runtime::read_keys(1).bytes, "");
  EXPECT_TRUE(runtime::key_waiting(runtime::key_queue));
}

TEST_F(LineEditorTest, ReadKeysStopsWithWhatItHas) {
  std::thread stopper([] {
    runtime::push_key(runtime::key_queue, KeyCode{'a', 0});
    while (runtime::key_waiting(runtime::key_queue)) runtime::sleep_ms(1);
    runtime::run_state.stop_requested = 1;
    runtime::ring_doorbell();
  });
  Text got = runtime::read_keys(3);
  stopper.join();
  EXPECT_EQ(got.bytes, "a");
}

}  // namespace
