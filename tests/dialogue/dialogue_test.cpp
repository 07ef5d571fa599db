// SPDX-License-Identifier: GPL-2.0-or-later
// The main loop's screens, driven in-process: keys into the key queue,
// rows, columns and colours read back from the screen model, real files in
// a folder of the case's own.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <string>
#include <vector>

#include <fstream>

#include "cipher/code_table.h"
#include "cipher/key_alphabets.h"
#include "cipher/key_cut.h"
#include "cipher/pin_fit.h"
#include "dialogue/dialogue_harness.h"
#include "runtime/run_state.h"
#include "runtime/streams.h"

namespace {

using dialogue_test::DialogueCase;
using dialogue_test::Driver;
using dialogue_test::FileToMake;
using dialogue_test::kGrey;
using dialogue_test::kWhite;
using dialogue_test::kYellow;
using runtime::KeyCode;

const std::string kSource = "Hello, World. The quick brown fox jumps over 13 lazy dogs!\n";
const KeyCode kUpArrow{0, 72};

// A PIN, then the file prompt waiting after "Filename: ".
void enter_pin(Driver& d, const std::string& pin) {
  d.type(pin + "\r");
  d.await_input_at(15, 20);
}

// A file name; the job runs and "Press Enter to continue: " waits.
void run_job_on(Driver& d, const std::string& name) {
  d.type(name + "\r");
  d.await_text(22, 10, "Press Enter to continue: ");
}

// The key that answers "Press Enter to continue: ", back at the PIN prompt.
void continue_to_pin_prompt(Driver& d) {
  d.type("\r");
  d.await_input_at(8, 10);
}

// The closing prompt on row 30, the rest of the screen as it was, and the
// run ending on the next key (an arrow key counts).
void expect_closing_prompt_then_end(Driver& d) {
  d.await_text(30, 1, "Press any key to continue");
  d.await_keys_taken();
  // The prompt drains what was typed ahead until the queue is empty; a key
  // pressed while that last look is still under way would be drained too.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  d.expect_blank(30, 26, 55);
  d.expect_text(2, 1, " Varnoke - Toskelmar (Lite) V0.01", kYellow);
  d.check(runtime::run_state.exit_requested.load() == 0, "the run ended before a key");
  d.press(kUpArrow);
  d.await_parked();
  d.check(runtime::run_state.exit_requested.load() == 1, "the end was not requested");
}

// Row 20 after a job that a refusal stopped: the failure, what it left and
// the file as the stream layer names it, never "Done"; one report; the
// fields wiped after the key.
void expect_failure_text(Driver& d, const std::string& text) {
  d.expect_text(20, 10, text, kGrey);
  d.check(d.text_at(20, 10, 71).find("Done") == std::string::npos, "a failed job says Done");
  d.check(d.boxes().size() == 1,
          "one report for the failed job, shown " + std::to_string(d.boxes().size()));
  continue_to_pin_prompt(d);
  d.expect_blank(20, 10, 71);
  d.expect_blank(21, 1, 80);
  d.expect_blank(22, 10, 40);
}

std::string name_of_length(size_t length) {
  std::string name(length - 4, 'n');
  return name + ".txt";
}

// A source whose first pass writes far more than kSmallFileLimit bytes.
const std::string kLongSource = [] {
  std::string s;
  for (int i = 0; i < 20; ++i) s += kSource;
  return s;
}();
constexpr size_t kSmallFileLimit = 100;

// A job that a refused open, read or write stops: `pin` and `typed` at the
// prompts, then row 20 as `row20`; `files_after` looks at the folder.
struct FailedJob {
  std::string name;
  std::vector<FileToMake> files;
  std::string pin;
  std::string typed;
  std::string row20;
  std::function<void(Driver&)> files_after;
  bool as_nobody = false;
  size_t file_size_limit = 0;
};

DialogueCase failed_job(const FailedJob& j) {
  DialogueCase c;
  c.name = j.name;
  c.files = j.files;
  c.as_nobody = j.as_nobody;
  c.file_size_limit = j.file_size_limit;
  c.script = [j](Driver& d) {
    enter_pin(d, j.pin);
    run_job_on(d, j.typed);
    expect_failure_text(d, j.row20);
    j.files_after(d);
  };
  return c;
}

// The report a PIN whose alphabet index is negative raises.
void expect_line_46_report(Driver& d, size_t count) {
  std::vector<runtime::BoxRequest> boxes = d.boxes();
  d.check(boxes.size() == count,
          std::to_string(boxes.size()) + " reports shown, expected " + std::to_string(count));
  for (const auto& box : boxes) {
    d.check(box.title == "Unhandled Error #9", "report titled " + box.title);
    d.check(box.lines == std::vector<std::string>{"Line:46", "Subscript out of range", "Continue?"},
            "report lines differ");
    d.check(box.buttons == runtime::BoxButtons::YesNo, "the report is no Yes/No question");
  }
}

const std::vector<DialogueCase> kCases = {
    {"PinLongerThan13ColumnsIsWipedOnlyInItsFirst13",
     {},
     [](Driver& d) {
       enter_pin(d, "9999999999991234");  // 16 characters, enciphers with 1234
       d.expect_blank(8, 10, 13);
       d.expect_text(8, 23, "***", kWhite);
       d.expect_text(10, 10, "Encrypting!", kYellow);
     }},
    {"PinPastColumn80ContinuesOnTheRowBelow",
     {},
     [](Driver& d) {
       enter_pin(d, std::string(71, '5') + "1234");  // 71 fill row 8 from column 10
       d.expect_blank(8, 10, 13);
       d.expect_text(8, 23, std::string(58, '*'), kWhite);
       d.expect_text(9, 1, "****", kWhite);
       d.expect_blank(9, 5, 5);
     }},
    {"UpperQQuits",
     {},
     [](Driver& d) {
       d.type("Q\r");
       expect_closing_prompt_then_end(d);
     }},
    {"LowerQQuits",
     {},
     [](Driver& d) {
       d.type("q\r");
       expect_closing_prompt_then_end(d);
     }},
    {"MinusQIsAPinThatDeciphers",
     {},
     [](Driver& d) {
       enter_pin(d, "-Q");
       d.expect_text(10, 10, "Decrypting!", kYellow);
     }},
    {"LoneQuoteAtTheFilePromptQuits",
     {},
     [](Driver& d) {
       enter_pin(d, "1234");
       d.type("\"\r");
       expect_closing_prompt_then_end(d);
     }},
    {"EnterAloneAtTheFilePromptQuits",
     {},
     [](Driver& d) {
       enter_pin(d, "1234");
       d.type("\r");
       expect_closing_prompt_then_end(d);
     }},
    {"CommaIsRefusedUnlessQuoted",
     {{"abc.txt", kSource}, {"a,b.txt", kSource}},
     [](Driver& d) {
       enter_pin(d, "1234");
       d.type("ab,c.txt");
       d.await_input_at(15, 27);
       d.expect_text(15, 10, "Filename: abc.txt", kWhite);
       run_job_on(d, "");
       d.expect_text(20, 10, "Encryption Done -> E2_abc.txt", kGrey);
       continue_to_pin_prompt(d);
       enter_pin(d, "1234");
       run_job_on(d, "\"a,b.txt\"");
       d.expect_text(20, 10, "Encryption Done -> E2_a,b.txt", kGrey);
       d.check(d.exists("E2_a,b.txt"), "no E2_a,b.txt");
     }},
    {"NameOf49FitsBesideTheDoneText",
     {{name_of_length(49), kSource}},
     [](Driver& d) {
       enter_pin(d, "1234");
       run_job_on(d, name_of_length(49));
       d.expect_text(20, 10, "Encryption Done -> E2_" + name_of_length(49), kGrey);
       d.expect_blank(21, 1, 80);
     }},
    {"NameOf50MovesToRow21AndPrefixStaysOnRow20",
     {{name_of_length(50), kSource}},
     [](Driver& d) {
       enter_pin(d, "1234");
       run_job_on(d, name_of_length(50));
       d.expect_text(20, 10, "Encryption Done -> E2_", kGrey);
       d.expect_blank(20, 32, 49);
       d.expect_text(21, 1, name_of_length(50), kGrey);
       continue_to_pin_prompt(d);
       // The 40-column wipe of row 20 leaves row 21 as it was.
       d.expect_blank(20, 10, 40);
       d.expect_text(21, 1, name_of_length(50), kGrey);
     }},
    {"PathKeepsItsFolderBeforeThePrefix",
     {{"sub/" + name_of_length(50), kSource}},
     [](Driver& d) {
       enter_pin(d, "1234");
       run_job_on(d, "sub/" + name_of_length(50));
       d.expect_text(20, 10, "Encryption Done -> sub/E2_", kGrey);
       d.expect_text(21, 1, name_of_length(50), kGrey);
       d.check(d.exists("sub/E2_" + name_of_length(50)), "no E2_ file in sub");
     }},
    {"DecipheringALongNameSplitsTheSameWay",
     {{name_of_length(50), kSource}},
     [](Driver& d) {
       enter_pin(d, "-1234");
       run_job_on(d, name_of_length(50));
       d.expect_text(20, 10, "Decryption Done -> D2_", kGrey);
       d.expect_text(21, 1, name_of_length(50), kGrey);
     }},
    {"KeyTypedDuringTheJobAnswersTheContinuePrompt",
     {{"f.txt", kSource}},
     [](Driver& d) {
       enter_pin(d, "1234");
       d.pause_logic();  // right after the file name is taken
       d.type("f.txt\r");
       d.type("x");  // waits in the queue before the job starts
       d.resume_logic();
       d.await_input_at(8, 10);
       d.check(d.exists("E2_f.txt"), "the job did not run");
       d.expect_blank(20, 10, 40);
       d.expect_blank(22, 10, 40);
       d.expect_blank(15, 10, 65);
       d.expect_text(6, 10, "Enter PIN No:", kGrey);
       d.expect_text(8, 40, "Enter Q to quit.", kGrey);
     }},
    {"ClosingPromptIgnoresKeysTypedAhead",
     {},
     [](Driver& d) {
       enter_pin(d, "1234");
       d.pause_logic();  // right after the empty file name is taken
       d.type("\r");
       d.type("xyz");  // waiting before the closing prompt is written
       d.resume_logic();
       expect_closing_prompt_then_end(d);
     }},
    {"MissingFileThenAGoodOneWithTheSamePin",
     {{"here.txt", kSource}},
     [](Driver& d) {
       enter_pin(d, "0712");
       d.type("nope.txt\r");
       d.await_text(12, 10, "File missing!  ");
       d.await_input_at(15, 20);
       d.expect_text(12, 10, "File missing!", kWhite);
       d.expect_text(10, 10, "Encrypting!", kYellow);
       d.expect_text(15, 10, "Filename: ", kWhite);
       d.expect_blank(15, 20, 20);
       run_job_on(d, "here.txt");
       d.expect_blank(12, 10, 20);
       d.expect_text(20, 10, "Encryption Done -> E2_here.txt", kGrey);
       continue_to_pin_prompt(d);
       // Deciphering with the same PIN gives the text back: the job used it.
       enter_pin(d, "-0712");
       run_job_on(d, "E2_here.txt");
       d.check(d.read_file("D2_E2_here.txt") == kSource, "the round trip lost text");
     }},
    {"LossyPinIsRefusedForEncipheringOnly",
     {{"f.txt", kSource}},
     [](Driver& d) {
       d.type("0090\r");
       d.await_text(12, 10, "PIN loses letters!");
       d.await_input_at(8, 10);
       d.expect_text(12, 10, "PIN loses letters!", kWhite);
       d.expect_blank(8, 10, 13);
       d.expect_blank(10, 10, 20);
       d.expect_blank(15, 1, 80);
       d.expect_blank(26, 1, 80);
       d.expect_text(6, 10, "Enter PIN No:", kWhite);
       // The same PIN deciphers, and the refusal no longer applies.
       enter_pin(d, "-0090");
       d.expect_blank(12, 10, 20);
       d.expect_text(10, 10, "Decrypting!", kYellow);
       run_job_on(d, "f.txt");
       d.expect_text(20, 10, "Decryption Done -> D2_f.txt", kGrey);
     }},
    {"LossyPinAfterAJobKeepsThePromptGrey",
     {{"f.txt", kSource}},
     [](Driver& d) {
       enter_pin(d, "1234");
       run_job_on(d, "f.txt");
       continue_to_pin_prompt(d);
       d.type("2999\r");
       d.await_text(12, 10, "PIN loses letters!");
       d.await_input_at(8, 10);
       d.expect_text(12, 10, "PIN loses letters!", kWhite);
       d.expect_text(6, 10, "Enter PIN No:", kGrey);
       d.expect_text(6, 40, "Valid range 0000 to 2999.", kGrey);
       d.type("0199\r");  // refused as well: the message stands
       d.await_input_at(8, 10);
       d.expect_text(12, 10, "PIN loses letters!", kWhite);
       enter_pin(d, "1234");
       d.expect_blank(12, 10, 20);
       d.expect_text(10, 10, "Encrypting!", kYellow);
     }},
    // Keys that give every letter back as itself: the empty PIN among them.
    {"WeakPinsAreRefusedForEncipheringOnly",
     {{"f.txt", kSource}, {"code.txt", "hello world.\n"}},
     [](Driver& d) {
       for (const char* pin : {"0000", "", "0001", "0030", "0059", "10000"}) {
         d.type(std::string(pin) + "\r");
         d.await_text(12, 10, "PIN too weak!");
         d.await_input_at(8, 10);
         d.expect_text(12, 10, "PIN too weak!", kWhite);
         d.expect_blank(12, 23, 7);
         d.expect_blank(8, 10, 13);
         d.expect_blank(10, 10, 20);
         d.expect_blank(15, 1, 80);
         d.check(!d.exists("E1_f.txt"), std::string("PIN ") + pin + " enciphered");
       }
       // A lossy PIN next says its own refusal over the weak one.
       d.type("0090\r");
       d.await_text(12, 10, "PIN loses letters!");
       d.await_input_at(8, 10);
       // Deciphering with a weak PIN still works.
       enter_pin(d, "-0000");
       d.expect_blank(12, 10, 20);
       d.expect_text(10, 10, "Decrypting!", kYellow);
       run_job_on(d, "code.txt");
       d.expect_text(20, 10, "Decryption Done -> D2_code.txt", kGrey);
       d.check(d.read_file("D2_code.txt") == "hello world.\n", "-0000 changed the code");
     }},
    // A wrong PIN still writes D1_ and D2_ and says Done, then warns; the
    // warning goes once the next PIN is typed, and the right PIN gives none.
    {"WrongPinIsSaidBesideTheDoneText",
     {{"f.txt", kSource + kSource + kSource}},
     [](Driver& d) {
       enter_pin(d, "1234");
       run_job_on(d, "f.txt");
       continue_to_pin_prompt(d);
       enter_pin(d, "-1235");
       run_job_on(d, "E2_f.txt");
       d.expect_text(20, 10, "Decryption Done -> D2_E2_f.txt", kGrey);
       d.expect_text(12, 10, "PIN may be wrong!", kWhite);
       d.check(d.exists("D1_E2_f.txt") && d.exists("D2_E2_f.txt"), "a wrong PIN wrote nothing");
       continue_to_pin_prompt(d);
       d.expect_text(12, 10, "PIN may be wrong!", kWhite);
       enter_pin(d, "-1234");
       d.expect_blank(12, 10, 20);
       run_job_on(d, "E2_f.txt");
       d.expect_blank(12, 10, 20);
       d.check(d.read_file("D2_E2_f.txt") == kSource + kSource + kSource, "the right PIN failed");
     }},
    // One damaged byte (a space made the letter that the key gives back
    // as one no code holds) is taken for damage, not for a wrong PIN.
    {"DamagedFileIsNotSaidToBeWrong",
     {{"f.txt", kSource + kSource + kSource + kSource + kSource + kSource}},
     [](Driver& d) {
       enter_pin(d, "1234");
       run_job_on(d, "f.txt");
       continue_to_pin_prompt(d);
       cipher::CipherState s;
       cipher::build_code_table(s.code_table);
       cipher::build_key_alphabets(s.key_alphabets);
       s.pin_text = runtime::Text("1234");
       s.active_key = cipher::cut_key(s.pin_text, s.key_alphabets).key;
       std::string e2 = d.read_file("E2_f.txt");
       e2[e2.find(' ', 100)] = s.active_key.bytes.at(26);
       std::ofstream("E2_f.txt", std::ios::binary | std::ios::trunc) << e2;
       cipher::FitCount count =
           cipher::count_block(s, cipher::fit_rule(s.code_table),
                               {reinterpret_cast<const uint8_t*>(e2.data()), e2.size()});
       d.check(cipher::damaged_characters(count) == 1, "the damage does not show");
       enter_pin(d, "-1234");
       run_job_on(d, "E2_f.txt");
       d.expect_text(20, 10, "Decryption Done -> D2_E2_f.txt", kGrey);
       d.expect_blank(12, 10, 20);
     }},
    // A PIN whose key loses letters cannot be judged: no warning.
    {"LossyPinIsNeverSaidToBeWrong",
     {{"f.txt", kSource + kSource + kSource}},
     [](Driver& d) {
       enter_pin(d, "-2999");
       run_job_on(d, "f.txt");
       d.expect_text(20, 10, "Decryption Done -> D2_f.txt", kGrey);
       d.expect_blank(12, 10, 20);
     }},
    // An output name taken by a folder cannot be opened for writing: the
    // job stops after one report and names the output it could not write.
    {"FailedFirstPassNamesTheOutputNotWritten",
     {{"f.txt", kSource}, {"E1_f.txt", "", true}},
     [](Driver& d) {
       enter_pin(d, "1234");
       run_job_on(d, "f.txt");
       expect_failure_text(d, "Encryption failed! Not written: E1_f.txt");
       d.check(!d.exists("E2_f.txt"), "the second pass ran after a failed first one");
     }},
    {"FailedSecondPassNamesTheOutputNotWritten",
     {{"f.txt", kSource}, {"E2_f.txt", "", true}},
     [](Driver& d) {
       enter_pin(d, "1234");
       run_job_on(d, "f.txt");
       expect_failure_text(d, "Encryption failed! Not written: E2_f.txt");
     }},
    {"FailedDecipheringSaysSo",
     {{"E2_f.txt", kSource}, {"D1_E2_f.txt", "", true}},
     [](Driver& d) {
       enter_pin(d, "-1234");
       run_job_on(d, "E2_f.txt");
       expect_failure_text(d, "Decryption failed! Not written: D1_E2_f.txt");
     }},

    // What a refusal left, for each way a job can fail: an output it could
    // not open is not written (and keeps what it held), an input it could
    // not open is not read, an output it wrote in part is incomplete.
    failed_job(
        {"UnwritableFolderLeavesTheFirstOutputNotWritten",
         {{"ro/f.txt", kSource}, {.name = "ro", .contents = "", .directory = true, .mode = 0555}},
         "1234",
         "ro/f.txt",
         "Encryption failed! Not written: ro/E1_f.txt",
         [](Driver& d) { d.check(!d.exists("ro/E1_f.txt"), "ro/E1_f.txt was made"); },
         true}),
    failed_job({"ReadOnlyE2KeepsItsBytesAndIsNotWritten",
                {{"f.txt", kSource}, {.name = "E2_f.txt", .contents = "old", .mode = 0444}},
                "1234",
                "f.txt",
                "Encryption failed! Not written: E2_f.txt",
                [](Driver& d) {
                  d.check(d.read_file("E2_f.txt") == "old", "E2_f.txt lost its bytes");
                  d.check(d.exists("E1_f.txt"), "the first pass did not run");
                },
                true}),
    failed_job({"OutputHeldByAnotherJobIsNotWritten",
                {{"f.txt", kSource}, {.name = "E1_f.txt", .contents = "theirs", .held = true}},
                "1234",
                "f.txt",
                "Encryption failed! Not written: E1_f.txt",
                [](Driver& d) {
                  d.check(d.read_file("E1_f.txt") == "theirs", "E1_f.txt lost its bytes");
                }}),
    failed_job({"UnreadableInputIsNamed",
                {{.name = "f.txt", .contents = kSource, .mode = 0200}},
                "1234",
                "f.txt",
                "Encryption failed! Cannot read: f.txt",
                [](Driver& d) { d.check(!d.exists("E1_f.txt"), "E1_f.txt was made"); },
                true}),
    failed_job({"PartlyWrittenOutputIsIncomplete",
                {{"f.txt", kLongSource}},
                "1234",
                "f.txt",
                "Encryption failed! Incomplete: E1_f.txt",
                [](Driver& d) {
                  d.check(d.read_file("E1_f.txt").size() == kSmallFileLimit,
                          "E1_f.txt holds " + std::to_string(d.read_file("E1_f.txt").size()) +
                              " bytes");
                  d.check(!d.exists("E2_f.txt"), "the second pass ran");
                },
                false,
                kSmallFileLimit}),
    failed_job({"DecipheringIntoAnUnwritableFolderLeavesD1NotWritten",
                {{"ro/E2_f.txt", kSource},
                 {.name = "ro", .contents = "", .directory = true, .mode = 0555}},
                "-1234",
                "ro/E2_f.txt",
                "Decryption failed! Not written: ro/D1_E2_f.txt",
                [](Driver& d) { d.check(!d.exists("ro/D1_E2_f.txt"), "ro/D1_E2_f.txt was made"); },
                true}),
    failed_job({"ReadOnlyD2KeepsItsBytesAndIsNotWritten",
                {{"E2_f.txt", kSource}, {.name = "D2_E2_f.txt", .contents = "old", .mode = 0444}},
                "-1234",
                "E2_f.txt",
                "Decryption failed! Not written: D2_E2_f.txt",
                [](Driver& d) {
                  d.check(d.read_file("D2_E2_f.txt") == "old", "D2_E2_f.txt lost its bytes");
                  d.check(d.exists("D1_E2_f.txt"), "the first pass did not run");
                },
                true}),
    failed_job({"UnreadableEncipheredFileIsNamed",
                {{.name = "E2_f.txt", .contents = kSource, .mode = 0200}},
                "-1234",
                "E2_f.txt",
                "Decryption failed! Cannot read: E2_f.txt",
                [](Driver& d) { d.check(!d.exists("D1_E2_f.txt"), "D1_E2_f.txt was made"); },
                true}),
    failed_job({"InputHeldByAnotherJobIsNotRead",
                {{.name = "E2_f.txt", .contents = kSource, .held = true}},
                "-1234",
                "E2_f.txt",
                "Decryption failed! Cannot read: E2_f.txt",
                [](Driver& d) { d.check(!d.exists("D1_E2_f.txt"), "D1_E2_f.txt was made"); }}),
    failed_job({"PartlyWrittenD1IsIncomplete",
                {{"E2_f.txt", kLongSource}},
                "-1234",
                "E2_f.txt",
                "Decryption failed! Incomplete: D1_E2_f.txt",
                [](Driver& d) {
                  d.check(d.read_file("D1_E2_f.txt").size() == kSmallFileLimit,
                          "D1_E2_f.txt holds " + std::to_string(d.read_file("D1_E2_f.txt").size()) +
                              " bytes");
                  d.check(!d.exists("D2_E2_f.txt"), "the second pass ran");
                },
                false,
                kSmallFileLimit}),

    // Two minus signs and a digit other than 0 make the alphabet index
    // negative: the report names line 46 each time the key is taken (again
    // after "File missing!"), and Yes goes on with the key of entry 0.
    {"NegativeAlphabetIndexIsReportedAtLine46AndYesCutsFromEntry0",
     {{"f.txt", kSource}, {"g.txt", kSource}},
     [](Driver& d) {
       enter_pin(d, "--512");
       expect_line_46_report(d, 1);
       d.expect_text(10, 10, "Decrypting!", kYellow);
       d.type("nope.txt\r");
       d.await_text(12, 10, "File missing!  ");
       d.await_input_at(15, 20);
       expect_line_46_report(d, 2);
       run_job_on(d, "f.txt");
       d.expect_text(20, 10, "Decryption Done -> D2_f.txt", kGrey);
       continue_to_pin_prompt(d);
       // Entry 0 at offset 12, typed as such.
       enter_pin(d, "-0012");
       run_job_on(d, "g.txt");
       expect_line_46_report(d, 2);
       d.check(d.read_file("D2_f.txt") == d.read_file("D2_g.txt"),
               "the key after Yes is not entry 0's at offset 12");
     }},
    {"NoToTheLine46ReportEndsTheRunWithoutTheClosingPrompt",
     {},
     [](Driver& d) {
       d.type("--512\r");
       d.await_parked();
       expect_line_46_report(d, 1);
       d.check(runtime::run_state.exit_requested.load() == 1, "the end was not requested");
       d.expect_blank(30, 1, 25);
       d.expect_blank(15, 10, 10);
     },
     {runtime::BoxAnswer::No}},
};

class DialogueScreens : public ::testing::TestWithParam<DialogueCase> {};

TEST_P(DialogueScreens, Run) {
  for (const auto& failure : dialogue_test::run_case(GetParam())) ADD_FAILURE() << failure;
}

INSTANTIATE_TEST_SUITE_P(Cases, DialogueScreens, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
