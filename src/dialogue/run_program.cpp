// SPDX-License-Identifier: GPL-2.0-or-later
// The program's own logic, statement by statement. Each statement is
// followed by `after(line)`; each decision goes through `test(cond, line)`.
// Line 46 (kKeyCutLine), where the key is taken, is the one line a report
// can show with the program's own data.
#include "dialogue/dialogue.h"

#include "cipher/cipher_state.h"
#include "cipher/code_table.h"
#include "cipher/decrypt.h"
#include "cipher/encrypt.h"
#include "cipher/key_alphabets.h"
#include "cipher/key_check.h"
#include "cipher/key_cut.h"
#include "cipher/output_names.h"
#include "cipher/pin_fit.h"
#include "dialogue/done_text.h"
#include "runtime/line_editor.h"
#include "runtime/process.h"
#include "runtime/screen.h"
#include "runtime/statements.h"
#include "runtime/streams.h"

namespace dialogue {

using namespace runtime;
using namespace cipher;

namespace {

constexpr uint8_t kGrey = 7;
constexpr uint8_t kYellow = 14;
constexpr uint8_t kWhite = 15;
constexpr int64_t kDarkPurple = 0x140A14;  // levels red 20, green 10, blue 20

// One item of screen text: moved to the next row first if it does not fit.
void write(const Text& t) {
  wrap_if_needed(t);
  print_text(t, false);
}

void end_the_line() {
  print_text(Text(), true);
}

// ---------------------------------------------------------------- start-up

// The statements keep their columns: clang-format would fold them.
// clang-format off

void show_title_screen(Dialogue& d) {
  open_screen();                               after(1);
  set_text_size(kColumns, kRows);              after(2);
  clear_screen();                              after(3);
  end_the_line();                              after(4);
  set_palette_entry(0, kDarkPurple);           after(5);
  set_window_title("Varnoke V0.01");           after(6);
  set_foreground(kYellow);                     after(7);
  write(" Varnoke - Toskelmar (Lite) V0.01");  after(8);
  end_the_line();                              after(9);
  end_the_line();                              after(10);
  set_foreground(kGrey);                       after(11);
  write(" Pellandor 29/06/15");                after(12);
  end_the_line();                              after(13);
  end_the_line();                              after(14);
  set_foreground(kWhite);                      after(15);
  build_code_table(d.state.code_table);        after(16);
}

// ---------------------------------------------------------------- the job

// Runs the job, then says on row 20 that it is done or, when one of its
// opens, reads or writes was refused, that it failed and which file that
// left unread, unwritten or incomplete; one key, and the job's fields are
// wiped.
void run_job(Dialogue& d) {
  CipherState& state = d.state;
  Text announcement;
  Text prefix;
  Text failure;
  FitCount fit;
  set_foreground(kGrey);                                      after(200);
  begin_job();                                                after(224);
  if (test(state.cipher_mode != kDecipher, 201)) {
    encrypt_file(state, encipher_files(d.file_name));         after(202);
    announcement = "Encryption Done -> ";                     after(203);
    prefix = kEncipheredPrefix;                               after(204);
    failure = "Encryption failed!";                           after(225);
  } else {
    decrypt_file(state, decipher_files(d.file_name), fit);    after(205);
    announcement = "Decryption Done -> ";                     after(206);
    prefix = kDecipheredPrefix;                               after(207);
    failure = "Decryption failed!";                           after(226);
  }
  move_cursor(20, 10);                                        after(208);
  const bool failed = test(job_failed(), 227);
  if (failed) {
    DoneText said = failed_text(failure, job_failure());      after(228);
    write(said.first);                                        after(231);
    if (test(text_length(said.second) > 0, 229)) {
      write(said.second);                                     after(232);
    }
  } else {
    DoneText done = done_text(announcement, d.file_name, prefix);  after(209);
    write(done.first);                                        after(210);
    write(done.second);                                       after(233);
    // Deciphered under a key that cannot have made the file: said where
    // "File missing!" stands, and wiped as it is at the next PIN prompt.
    const bool wrong_pin = state.cipher_mode == kDecipher &&
        judge_fit(fit, state.active_key) == Fit::DoesNotFit;
    if (test(wrong_pin, 243)) {
      set_foreground(kWhite);                                 after(244);
      move_cursor(12, 10);                                    after(245);
      write("PIN may be wrong!");                             after(246);
      set_foreground(kGrey);                                  after(247);
    }
  }
  move_cursor(22, 10);                                        after(211);
  write("Press Enter to continue: ");                         after(212);
  end_the_line();                                             after(213);
  // Any key goes on, one typed during the job included; it is not used.
  state.pin_text = read_keys(1);                              after(214);
  move_cursor(20, 10);                                        after(215);
  if (failed) {
    // The failure text may run to the end of row 20 and on to row 21.
    write(spaces(71));                                        after(234);
    move_cursor(21, 1);                                       after(235);
    write(spaces(kColumns));                                  after(236);
  } else {
    write(spaces(40));                                        after(216);
  }
  end_the_line();                                             after(217);
  move_cursor(22, 10);                                        after(218);
  write(spaces(40));                                          after(219);
  end_the_line();                                             after(220);
  move_cursor(15, 10);                                        after(221);
  write(spaces(65));                                          after(222);
  end_the_line();                                             after(223);
}

// ---------------------------------------------------------------- prompts

void ask_for_pin(CipherState& state) {
  move_cursor(8, 10);                                         after(21);
  write(spaces(13));                                          after(22);
  move_cursor(6, 10);                                         after(23);
  write("Enter PIN No:");                                     after(24);
  move_cursor(6, 40);                                         after(25);
  write("Valid range 0000 to 2999.");                         after(26);
  end_the_line();                                             after(27);
  move_cursor(8, 40);                                         after(28);
  write("Enter Q to quit.");                                  after(29);
  move_cursor(7, 40);                                         after(30);
  write("Negative value to decrypt");                         after(31);
  move_cursor(8, 10);                                         after(32);
  // The PIN is a secret: it is echoed as '*'.
  input_line(state.pin_text, InputForm::WholeLine, true, Echo::Masked);
  if (stop_requested()) park_logic_thread();
  after(33);
}

enum class FileAnswer {
  Found,       // the job can run
  Missing,     // "File missing!": the file prompt again, same PIN
  PinRefused,  // the key would lose letters or leave them as they are: the PIN prompt again
};

// Key selection, the refusal of a lossy or a weak key for enciphering, and
// the file prompt.
FileAnswer ask_for_file(Dialogue& d) {
  CipherState& state = d.state;
  take_the_key(d);
  // Enciphering with a key that drops or merges letters would lose text
  // for good, and one that gives every letter back as itself would leave
  // it readable; deciphering stays open to every PIN for files made so.
  const EncipherRefusal refusal =
      state.cipher_mode == kEncipher ? encipher_refusal(state.active_key) : EncipherRefusal::None;
  if (test(refusal == EncipherRefusal::LosesLetters, 38)) {
    const uint8_t prompt_colour = screen.foreground;
    set_foreground(kWhite);                                   after(39);
    move_cursor(12, 10);                                      after(40);
    write("PIN loses letters!");                              after(41);
    end_the_line();                                           after(42);
    set_foreground(prompt_colour);                            after(43);
    return FileAnswer::PinRefused;
  }
  if (test(refusal == EncipherRefusal::TooWeak, 237)) {
    const uint8_t prompt_colour = screen.foreground;
    set_foreground(kWhite);                                   after(238);
    move_cursor(12, 10);                                      after(239);
    write("PIN too weak!");                                   after(240);
    end_the_line();                                           after(241);
    set_foreground(prompt_colour);                            after(242);
    return FileAnswer::PinRefused;
  }
  set_foreground(kGrey);                                      after(47);
  move_cursor(26, 1);                                         after(48);
  write("File path:               encrypt               decrypt");  after(49);
  move_cursor(27, 1);                                         after(50);
  write("              source.txt ------> E2_source.txt ------> D2_E2_source.txt");  after(51);
  set_foreground(kYellow);                                    after(52);
  move_cursor(10, 10);                                        after(53);
  if (test(state.cipher_mode == kEncipher, 54)) {
    write("Encrypting!");                                     after(55);
  }
  if (test(state.cipher_mode == kDecipher, 56)) {
    write("Decrypting!");                                     after(57);
  }
  set_foreground(kWhite);                                     after(58);
  move_cursor(15, 10);                                        after(59);
  write(spaces(30));                                          after(60);
  move_cursor(15, 40);                                        after(61);
  write("(Give full path, Enter to Quit)");                   after(62);
  move_cursor(15, 10);                                        after(63);
  print_text("Filename: ", false);                            after(64);
  input_line(d.file_name, InputForm::SingleField, true);
  if (stop_requested()) park_logic_thread();
  after(65);
  if (test(text_length(d.file_name) == 0, 66)) end_program();
  move_cursor(10, 10);                                        after(67);
  write(spaces(20));                                          after(68);
  move_cursor(12, 10);                                        after(69);
  write(spaces(20));                                          after(70);
  if (test(file_exists(d.file_name) == 0, 71)) {
    move_cursor(12, 10);                                      after(72);
    write("File missing!  ");                                 after(73);
    end_the_line();                                           after(44);
    return FileAnswer::Missing;
  }
  return FileAnswer::Found;
}

// clang-format on

}  // namespace

// clang-format off
void cut_the_key(Dialogue& d) {
  // The PIN text is wiped here: the key is cut.
  d.key_cut = cut_key(d.state.pin_text, d.state.key_alphabets);  after(37);
}

void take_the_key(Dialogue& d) {
  d.state.cipher_mode = d.key_cut.mode;                       after(45);
  d.state.active_key = take_key(d.key_cut);                   after(kKeyCutLine);
}

void run_dialogue(Dialogue& d) {
  CipherState& state = d.state;
  show_title_screen(d);
  for (;;) {
    build_key_alphabets(state.key_alphabets);                 after(20);
    ask_for_pin(state);
    if (test(quits_the_pin_prompt(state.pin_text.bytes), 34)) {
      end_program();
    }
    move_cursor(8, 10);                                       after(35);
    write(spaces(13));                                        after(36);
    // A refusal of the previous PIN no longer applies to this one.
    move_cursor(12, 10);                                      after(17);
    write(spaces(20));                                        after(18);
    cut_the_key(d);
    // The same PIN and mode are used again after "File missing!".
    FileAnswer answer = ask_for_file(d);
    while (answer == FileAnswer::Missing) answer = ask_for_file(d);
    if (answer == FileAnswer::Found) run_job(d);
  }
}

// clang-format on

void run_program() {
  // The logic thread never leaves run_dialogue, so its stack holds the
  // record for the whole run.
  Dialogue d;
  run_dialogue(d);
}

}  // namespace dialogue
