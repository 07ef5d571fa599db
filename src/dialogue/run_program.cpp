// The program's own logic, statement by statement. Each statement is
// followed by `after(line)`; each decision goes through `test(cond, line)`.
// Line 46, the key selection, is the one line a report can show with the
// program's own data.
#include "dialogue/dialogue.h"

#include "cipher/cipher_state.h"
#include "cipher/code_table.h"
#include "cipher/decrypt.h"
#include "cipher/encrypt.h"
#include "cipher/key_alphabets.h"
#include "cipher/output_names.h"
#include "runtime/line_editor.h"
#include "runtime/process.h"
#include "runtime/screen.h"
#include "runtime/statements.h"
#include "runtime/streams.h"

namespace dialogue {

using namespace runtime;
using namespace cipher;

namespace {

// Everything the logic owns for the life of the process.
CipherState state;
Text file_name;

constexpr uint8_t kGrey = 7;
constexpr uint8_t kYellow = 14;
constexpr uint8_t kWhite = 15;
constexpr int64_t kDarkPurple = 0x140A14;  // levels red 20, green 10, blue 20

// One item of screen text: moved to the next row first if it does not fit.
void write(const Text& t) {
  wrap_if_needed(t);
  print_text(t, false);
}

void end_the_line() { print_text(Text(), true); }

// ---------------------------------------------------------------- start-up

void show_title_screen() {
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
  build_code_table(state.code_table);          after(16);
}

// ---------------------------------------------------------------- the job

void run_job() {
  Text done;
  Text written;
  set_foreground(kGrey);                                      after(200);
  if (test(state.cipher_mode != kDecipher, 201)) {
    encrypt_file(state, encipher_files(file_name));           after(202);
    done = "Encryption Done -> ";                             after(203);
    written = output_name(file_name, kEncipheredPrefix);      after(204);
  } else {
    decrypt_file(state, decipher_files(file_name));           after(205);
    done = "Decryption Done -> ";                             after(206);
    written = output_name(file_name, kDecipheredPrefix);      after(207);
  }
  move_cursor(20, 10);                                        after(208);
  write(done);                                                after(209);
  write(written);                                             after(210);
  move_cursor(22, 10);                                        after(211);
  write("Press Enter to continue: ");                         after(212);
  end_the_line();                                             after(213);
  // Any key goes on, one typed during the job included; it is not used.
  state.pin_text = read_keys(1);                              after(214);
  move_cursor(20, 10);                                        after(215);
  write(spaces(40));                                          after(216);
  end_the_line();                                             after(217);
  move_cursor(22, 10);                                        after(218);
  write(spaces(40));                                          after(219);
  end_the_line();                                             after(220);
  move_cursor(15, 10);                                        after(221);
  write(spaces(65));                                          after(222);
  end_the_line();                                             after(223);
}

// ---------------------------------------------------------------- prompts

void ask_for_pin() {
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

// Key selection and the file prompt; false when a file was found.
bool ask_for_file() {
  bring_index_into_range(state);                              after(45);
  state.active_key = select_key(state);                       after(46);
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
  input_line(file_name, InputForm::SingleField, true);
  if (stop_requested()) park_logic_thread();
  after(65);
  if (test(text_length(file_name) == 0, 66)) end_program();
  move_cursor(10, 10);                                        after(67);
  write(spaces(20));                                          after(68);
  move_cursor(12, 10);                                        after(69);
  write(spaces(20));                                          after(70);
  if (test(file_exists(file_name) == 0, 71)) {
    move_cursor(12, 10);                                      after(72);
    write("File missing!  ");                                 after(73);
    end_the_line();                                           after(44);
    return true;
  }
  return false;
}

}  // namespace

void run_program() {
  show_title_screen();
  for (;;) {
    build_key_alphabets(state.key_alphabets);                 after(20);
    ask_for_pin();
    if (test(text_equal(state.pin_text, "Q") || text_equal(state.pin_text, "q"), 34)) {
      end_program();
    }
    move_cursor(8, 10);                                       after(35);
    write(spaces(13));                                        after(36);
    interpret_pin(state);                                     after(37);
    // The same PIN and mode are used again after "File missing!".
    while (ask_for_file()) {
    }
    run_job();
  }
}

}  // namespace dialogue
