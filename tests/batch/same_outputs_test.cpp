// SPDX-License-Identifier: GPL-2.0-or-later
// varnoke-batch writes exactly the files the window's passes write for the
// same PIN text and name: both commands, --result-only and "-".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/batch_runner.h"
#include "cipher/code_table.h"
#include "cipher/decrypt.h"
#include "cipher/encrypt.h"
#include "cipher/key_alphabets.h"
#include "dialogue/dialogue.h"
#include "runtime/box.h"
#include "runtime/run_state.h"
#include "runtime/streams.h"

// Named, not anonymous: its helpers share their names with other files
// of this binary.
namespace same_outputs_test {

using namespace batch_testing;

runtime::BoxAnswer answer_yes(const runtime::BoxRequest&) {
  return runtime::BoxAnswer::Yes;
}

// The window's job for `pin` (as typed at the prompt) on `name` in `folder`:
// the dialogue's own key steps with their report, then the passes.
void run_window_job(const std::string& pin, const std::string& folder, const std::string& name) {
  runtime::reset_run_state();
  runtime::bind_box_presenter(answer_yes);
  dialogue::Dialogue d;
  cipher::CipherState& state = d.state;
  cipher::build_code_table(state.code_table);
  cipher::build_key_alphabets(state.key_alphabets);
  state.pin_text = runtime::Text(pin);
  dialogue::cut_the_key(d);
  dialogue::take_the_key(d);
  runtime::Text path(folder + "/" + name);
  if (state.cipher_mode == cipher::kEncipher) {
    cipher::encrypt_file(state, cipher::encipher_files(path));
  } else {
    cipher::decrypt_file(state, cipher::decipher_files(path));
  }
  runtime::close_all_streams_at_exit();
  runtime::bind_box_presenter(nullptr);
  runtime::reset_run_state();
}

std::string every_byte_value() {
  std::string s;
  for (int round = 0; round < 2; ++round) {
    for (int b = 0; b < 256; ++b) {
      if (b != 26) s.push_back(static_cast<char>(b));
    }
  }
  return s;
}

struct Input {
  const char* label;
  std::string bytes;
};

std::vector<Input> inputs() {
  return {
      {"empty", ""},
      {"text", "The quick brown fox jumps over the lazy dog. 0123456789 {|}~ Zebra!\n"},
      {"line ends", "one\r\ntwo\nthree\rfour\n\r\r\n\n"},
      {"every byte value", every_byte_value()},
      {"byte 26 inside", std::string("before the end\x1a after it", 25)},
      {"byte 26 first", std::string("\x1a"
                                    "all of it unread",
                                    17)},
  };
}

// PIN texts as typed in the window for enciphering; each is given to
// varnoke-batch encrypt unchanged. 0062 and 5 cut their keys from the
// first alphabet (0000 and the empty PIN are refused as too weak).
const std::vector<std::string> kEncipherPins = {"1234", "0062", "2950", "5", "045"};
// As given to varnoke-batch decrypt; the window gets them with a leading
// '-'. 0090 gives a key that loses letters: deciphering still takes it.
const std::vector<std::string> kDecipherPins = {"1234", "0090", "2999", "-12", "45012", "x-512"};

// The command and its options; a decipher takes any bytes given, whether
// the PIN fits them or not, so that its outputs can be compared, and has
// no --allow-loss (it leaves nothing out).
std::vector<std::string> args(const std::string& command, std::vector<std::string> options) {
  if (command == "decrypt") std::erase(options, "--allow-loss");
  options.insert(options.begin(), command);
  if (command == "decrypt") options.insert(options.begin() + 1, "--no-pin-check");
  return options;
}

// Runs the window's job in one folder and varnoke-batch in another on the
// same file, then compares every file of the two folders. The batch runs
// are the command in a fork of this process: what is compared is what they
// write, not how the program starts.
void expect_same_files(const std::string& command, const std::string& batch_pin,
                       const std::string& window_pin, const Input& input) {
  SCOPED_TRACE(command + " PIN '" + batch_pin + "' on " + input.label);
  TempDir window;
  TempDir batch;
  write_file(window / "notes.txt", input.bytes);
  write_file(batch / "notes.txt", input.bytes);
  run_window_job(window_pin, window.path(), "notes.txt");

  auto r = run_batch_in_process(
      {args(command, {"--all-outputs", "--quiet", "--allow-loss", "--pin-fd", "3", "notes.txt"}),
       batch.path(),
       {},
       batch_pin + "\n"});
  ASSERT_TRUE(r.exited) << r.err;
  bool reported = input.bytes.find('\x1a') != std::string::npos && input.bytes[0] != '\x1a';
  reported = reported || window_pin.find("x-5") != std::string::npos;
  EXPECT_EQ(r.code, reported ? 1 : 0) << r.err;
  ASSERT_EQ(names_in(window.path()), names_in(batch.path()));
  for (const auto& name : names_in(window.path())) {
    EXPECT_EQ(read_file(window / name), read_file(batch / name)) << name;
  }

  // The result alone, and through a pipe.
  TempDir alone;
  write_file(alone / "notes.txt", input.bytes);
  auto only = run_batch_in_process(
      {args(command, {"-q", "--allow-loss", "--result-only", "--pin-fd", "3", "notes.txt"}),
       alone.path(),
       {},
       batch_pin});
  EXPECT_EQ(only.code, r.code) << only.err;
  std::string result = command == "encrypt" ? "E2_notes.txt" : "D2_notes.txt";
  std::string middle = command == "encrypt" ? "E1_notes.txt" : "D1_notes.txt";
  EXPECT_FALSE(exists(alone / middle));
  EXPECT_EQ(names_in(alone.path()).size(), 2u);
  EXPECT_EQ(read_file(alone / result), read_file(window / result));

  auto piped = run_batch_in_process({args(command, {"-q", "--allow-loss", "--pin-fd", "3", "-"}),
                                     alone.path(), input.bytes, batch_pin});
  EXPECT_EQ(piped.code, r.code) << piped.err;
  EXPECT_EQ(piped.out, read_file(window / result));
}

TEST(BatchOutputs, EncipheringGivesTheWindowsFiles) {
  for (const auto& pin : kEncipherPins) {
    for (const auto& input : inputs()) expect_same_files("encrypt", pin, pin, input);
  }
}

TEST(BatchOutputs, DecipheringGivesTheWindowsFiles) {
  // Inputs to decipher: the window's enciphered files, and the raw inputs
  // (files that are not Varnoke's own output).
  std::vector<Input> to_decipher = inputs();
  TempDir source;
  write_file(source / "plain.txt", inputs()[1].bytes + inputs()[3].bytes);
  run_window_job("1234", source.path(), "plain.txt");
  to_decipher.push_back({"an enciphered file", read_file(source / "E2_plain.txt")});
  for (const auto& pin : kDecipherPins) {
    std::string window_pin = pin.rfind('-', 0) == 0 ? pin : "-" + pin;
    for (const auto& input : to_decipher) expect_same_files("decrypt", pin, window_pin, input);
  }
  for (const auto& input : to_decipher) expect_same_files("decrypt", "0000", "-", input);
}

TEST(BatchOutputs, RoundTripThroughBothCommandsInAPipeline) {
  TempDir folder;
  std::string text = "Dear diary,\r\nToday: 12 apples & 3 pears {fresh}.\n";
  auto enciphered =
      run_batch({{"encrypt", "-q", "--pin-fd", "3", "-"}, folder.path(), text, "2107"});
  ASSERT_EQ(enciphered.code, 0) << enciphered.err;
  EXPECT_NE(enciphered.out, text);
  auto deciphered =
      run_batch({{"decrypt", "-q", "--pin-fd", "3", "-"}, folder.path(), enciphered.out, "2107"});
  ASSERT_EQ(deciphered.code, 0) << deciphered.err;
  EXPECT_EQ(deciphered.out, text);
  EXPECT_TRUE(names_in(folder.path()).empty());
}

}  // namespace same_outputs_test
