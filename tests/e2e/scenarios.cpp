// SPDX-License-Identifier: GPL-2.0-or-later
// The whole program, driven like a person would: keys typed into a real
// front-end, the screen read back cell by cell, files checked on disk. The
// same table runs against every front-end (window and terminal).
#include "e2e/scenarios.h"
#include "e2e/program_copy.h"
#include "e2e/steps.h"

#ifdef VARNOKE_WINDOW_BIN
#include "e2e/window_session.h"
#endif
#ifdef VARNOKE_TERMINAL_BIN
#include "e2e/terminal_session.h"
#endif

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "support/earlier_reader.h"

namespace e2e {

namespace {

using namespace std::chrono_literals;

// Colours in the form GrabbedCell's fg and bg hold them, compared exactly; kBackground is also
// what every checked character must stand on.
constexpr uint32_t kBackground = 0x512851;  // palette entry 0 after start-up
constexpr uint32_t kYellow = 0xFFFF55;
constexpr uint32_t kGrey = 0xAAAAAA;
constexpr uint32_t kWhite = 0xFFFFFF;

// Letters, digits, punctuation, spaces and line ends: everything a round
// trip gives back when the key has 29 distinct characters.
const std::string kSource =
    "Hello, World. The quick brown fox jumps over 13 lazy dogs!\r\n"
    "{braces} [brackets] (parens) <angles> ~tilde~ `grave` |pipe| \"quotes\" 'apostrophes'\n"
    "escape letters: j k q x z; digits 0123456789; symbols #$%&*+-/=?@\\^_\n";

// Compares the whole run of text first, so a mismatch prints both strings, then checks colours
// cell by cell; row1 and col1 count from 1. For example, "Enter PIN No:" at 6,10 covers columns 10
// to 22.
void expect_text(const Grab& g, int row1, int col1, const std::string& text, uint32_t fg) {
  EXPECT_EQ(g.text(row1, col1, static_cast<int>(text.size())), text)
      << "row " << row1 << " col " << col1;
  for (size_t i = 0; i < text.size(); ++i) {
    const GrabbedCell& c = g.at(row1, col1 + static_cast<int>(i));
    // Blank cells are not checked for either colour, so a space inside a label may take any
    // colours, as the cursor's inverse block does.
    if (text[i] == ' ') continue;
    EXPECT_EQ(c.fg, fg) << "colour of '" << text[i] << "' at row " << row1 << " col " << col1 + i;
    EXPECT_EQ(c.bg, kBackground) << "background at row " << row1 << " col " << col1 + i;
  }
}

// Each TEST_P runs once for every FrontEnd instantiated at the end of the file, and GetParam()
// hands over that front-end's name and session factory.
class Scenarios : public ::testing::TestWithParam<FrontEnd> {
 protected:
  // The files are written before the program starts. A missing PIN prompt is recorded with EXPECT,
  // not ASSERT, so the session is still returned and the test fails on its own checks too.
  std::unique_ptr<Session> start(const std::vector<FileToWrite>& files = {}) {
    auto s = GetParam().start(files);
    EXPECT_TRUE(s->wait_for_text(6, 10, "Enter PIN No:")) << "no PIN prompt";
    return s;
  }
};

TEST_P(Scenarios, TitleScreenAndPromptsStandAtTheirPlaces) {
  auto s = start();
  Grab g = s->grab();
  expect_text(g, 2, 1, " Varnoke - Toskelmar (Lite) V0.01", kYellow);
  expect_text(g, 4, 1, " Pellandor 29/06/15", kGrey);
  expect_text(g, 6, 10, "Enter PIN No:", kWhite);
  expect_text(g, 6, 40, "Valid range 0000 to 2999.", kWhite);
  expect_text(g, 7, 40, "Negative value to decrypt", kWhite);
  expect_text(g, 8, 40, "Enter Q to quit.", kWhite);
  // The input cursor: white on background 0 becomes an inverse block.
  EXPECT_EQ(g.at(8, 10).bg, kWhite);
  // The first and last cells of the 80 x 30 screen both keep the background, so it fills the
  // screen to its corners.
  EXPECT_EQ(g.at(1, 1).bg, kBackground);
  EXPECT_EQ(g.at(30, 80).bg, kBackground);
  // The whole bottom row is blank, all 80 cells.
  EXPECT_EQ(g.text(30), std::string(80, ' '));
}

TEST_P(Scenarios, PinIsMaskedAndRoundTripGivesTheTextBack) {
  auto s = start({{"notes.txt", kSource}});
  // Typed without enter_pin, so the masked stars can be checked before Enter.
  s->type("1234");
  ASSERT_TRUE(s->wait_for_text(8, 10, "****"));
  EXPECT_EQ(s->grab().text(8, 10, 5).substr(0, 4), "****");
  s->press(Key::Enter);
  ASSERT_TRUE(s->wait_for_text(15, 10, "Filename: "));
  Grab g = s->grab();
  // Thirteen cells from column 10, wider than the four stars, so the cursor cell is cleared too.
  EXPECT_EQ(g.text(8, 10, 13), std::string(13, ' ')) << "the typed PIN is wiped";
  expect_text(g, 10, 10, "Encrypting!", kYellow);
  expect_text(g, 15, 40, "(Give full path, Enter to Quit)", kWhite);
  expect_text(g, 26, 1, "File path:               encrypt               decrypt", kGrey);
  expect_text(g, 27, 1, "              source.txt ------> E2_source.txt ------> D2_E2_source.txt",
              kGrey);

  enter_file(*s, "notes.txt");
  ASSERT_TRUE(s->wait_for_text(20, 10, "Encryption Done -> E2_notes.txt"));
  ASSERT_TRUE(s->wait_for_text(22, 10, "Press Enter to continue: "));
  expect_text(s->grab(), 20, 10, "Encryption Done -> E2_notes.txt", kGrey);
  // A job leaves two files, E1_ and then E2_. Only E2_ is read back, and it must not contain the
  // plain word.
  std::string e2 = read_file(s->dir() / "E2_notes.txt");
  EXPECT_FALSE(read_file(s->dir() / "E1_notes.txt").empty());
  EXPECT_FALSE(e2.empty());
  EXPECT_EQ(e2.find("Hello"), std::string::npos) << "enciphered text shows the source";

  s->press(Key::Enter);
  // Forty blanks from column 10 cover the 31 characters of "Encryption Done -> E2_notes.txt", so
  // this waits until the done line is wiped.
  ASSERT_TRUE(s->wait_for_text(20, 10, std::string(40, ' ')));
  // After a job the prompts are grey.
  ASSERT_TRUE(s->wait_for_text(6, 10, "Enter PIN No:"));
  expect_text(s->grab(), 6, 10, "Enter PIN No:", kGrey);
  EXPECT_EQ(s->grab().text(15, 10, 65), std::string(65, ' ')) << "file field wiped";

  // Negating the PIN used for enciphering selects deciphering with the same key.
  enter_pin(*s, "-1234");
  expect_text(s->grab(), 10, 10, "Decrypting!", kYellow);
  enter_file(*s, "E2_notes.txt");
  ASSERT_TRUE(s->wait_for_text(20, 10, "Decryption Done -> D2_E2_notes.txt"));
  EXPECT_TRUE(std::filesystem::exists(s->dir() / "D1_E2_notes.txt"));
  // Deciphering also leaves D1_ and D2_. D2_ must equal kSource byte for byte, including the
  // "\r\n" line end of its first line.
  EXPECT_EQ(read_file(s->dir() / "D2_E2_notes.txt"), kSource);
}

// The program's own folder holds a file of the same name: the one read and
// written beside is the one where the program was started.
TEST_P(Scenarios, ARelativeNameIsFoundWhereTheProgramWasStarted) {
  // kProgramFolder is relative, so this decoy lands below the session folder. Its different
  // content would show up in D2_ if the program read it instead.
  const std::string beside_program = std::string(kProgramFolder) + "/notes.txt";
  auto s = start({{"notes.txt", kSource}, {beside_program, "not this one\n"}});
  enter_pin(*s, "1234");
  enter_file(*s, "notes.txt");
  ASSERT_TRUE(s->wait_for_text(20, 10, "Encryption Done -> E2_notes.txt"));
  s->press(Key::Enter);
  enter_pin(*s, "-1234");
  enter_file(*s, "E2_notes.txt");
  ASSERT_TRUE(s->wait_for_text(20, 10, "Decryption Done -> D2_E2_notes.txt"));
  EXPECT_EQ(read_file(s->dir() / "D2_E2_notes.txt"), kSource);
  // None of the outputs may appear in the program's folder.
  for (const char* name : {"E1_notes.txt", "E2_notes.txt", "D2_E2_notes.txt"}) {
    EXPECT_FALSE(std::filesystem::exists(s->dir() / kProgramFolder / name)) << name;
  }
}

TEST_P(Scenarios, FullPathWritesBesideTheFile) {
  auto s = start({{"sub/notes.txt", "full path text\n"}});
  enter_pin(*s, "0712");
  std::string full = (s->dir() / "sub" / "notes.txt").string();
  // The done line is 19 characters plus the E2_ path, which is three longer than this one: 46
  // gives 19 + 49 = 68 characters from column 10, ending at column 77 of 80.
  ASSERT_LE(full.size(), 46u) << "keep the temporary folder short so the done text fits one row";
  enter_file(*s, full);
  // With a full path, the outputs stand beside the source in sub/, and the done line shows the
  // full path.
  std::string shown = "Encryption Done -> " + (s->dir() / "sub" / "E2_notes.txt").string();
  ASSERT_TRUE(s->wait_for_text(20, 10, shown));
  EXPECT_TRUE(std::filesystem::exists(s->dir() / "sub" / "E1_notes.txt"));
  EXPECT_TRUE(std::filesystem::exists(s->dir() / "sub" / "E2_notes.txt"));
}

TEST_P(Scenarios, MissingFileAsksAgainWithTheSamePin) {
  auto s = start({{"here.txt", "abc\n"}});
  enter_pin(*s, "0101");
  enter_file(*s, "nope.txt");
  // The two trailing spaces in the wait also require blanks after the message.
  ASSERT_TRUE(s->wait_for_text(12, 10, "File missing!  "));
  Grab g = s->grab();
  expect_text(g, 12, 10, "File missing!", kWhite);
  expect_text(g, 10, 10, "Encrypting!", kYellow);
  expect_text(g, 15, 10, "Filename: ", kWhite);
  // "Filename: " fills columns 10 to 19, so the cursor block stands at column 20.
  EXPECT_EQ(g.at(15, 20).bg, kWhite) << "the input cursor waits after the prompt";
  // Eight cells, the length of "nope.txt", from the first character after the cursor.
  EXPECT_EQ(g.text(15, 21, 8), std::string(8, ' ')) << "the old name is wiped";
  enter_file(*s, "here.txt");
  ASSERT_TRUE(s->wait_for_text(20, 10, "Encryption Done -> E2_here.txt"));
  // A successful job clears the message row.
  EXPECT_EQ(s->grab().text(12, 10, 20), std::string(20, ' '));
}

TEST_P(Scenarios, APinThatLosesLettersIsRefusedForEncipheringOnly) {
  auto s = start({{"notes.txt", kSource}});
  s->type("0090");
  s->press(Key::Enter);
  ASSERT_TRUE(s->wait_for_text(12, 10, "PIN loses letters!"));
  Grab g = s->grab();
  expect_text(g, 12, 10, "PIN loses letters!", kWhite);
  // A refused PIN leaves row 15 empty and returns to the PIN field at row 8.
  EXPECT_EQ(g.text(15, 10, 10), std::string(10, ' ')) << "no file prompt for a refused PIN";
  EXPECT_EQ(g.at(8, 10).bg, kWhite) << "the PIN prompt waits again";
  // The same key still deciphers, for files made with it long ago.
  enter_pin(*s, "-0090");
  expect_text(s->grab(), 10, 10, "Decrypting!", kYellow);
  // No job ran with the refused PIN, so no E1_ exists.
  EXPECT_FALSE(std::filesystem::exists(s->dir() / "E1_notes.txt"));
}

TEST_P(Scenarios, WeakPinsAreRefusedForEncipheringOnly) {
  auto s = start({{"notes.txt", kSource}});
  // Each literal is copied into pin. The empty string stands for pressing Enter with nothing
  // typed.
  for (const std::string pin : {"0000", ""}) {
    if (!pin.empty()) s->type(pin);  // the empty PIN is Enter alone
    s->press(Key::Enter);
    ASSERT_TRUE(s->wait_for_text(12, 10, "PIN too weak!")) << "PIN '" << pin << "'";
    Grab g = s->grab();
    expect_text(g, 12, 10, "PIN too weak!", kWhite);
    EXPECT_EQ(g.text(15, 10, 10), std::string(10, ' ')) << "no file prompt for a weak PIN";
    EXPECT_EQ(g.at(8, 10).bg, kWhite) << "the PIN prompt waits again";
  }
  enter_pin(*s, "-0000");
  expect_text(s->grab(), 10, 10, "Decrypting!", kYellow);
  // Accepting a deciphering PIN clears the weak-PIN message.
  EXPECT_EQ(s->grab().text(12, 10, 20), std::string(20, ' '));
  EXPECT_FALSE(std::filesystem::exists(s->dir() / "E1_notes.txt"));
}

TEST_P(Scenarios, AWrongPinIsSaidAndTheFilesAreStillWritten) {
  auto s = start({{"notes.txt", kSource}});
  enter_pin(*s, "1234");
  enter_file(*s, "notes.txt");
  ASSERT_TRUE(s->wait_for_text(20, 10, "Encryption Done -> E2_notes.txt"));
  s->press(Key::Enter);
  enter_pin(*s, "-1235");
  enter_file(*s, "E2_notes.txt");
  ASSERT_TRUE(s->wait_for_text(20, 10, "Decryption Done -> D2_E2_notes.txt"));
  // The warning comes with the done line, not in place of it: both D1_ and D2_ are still written.
  ASSERT_TRUE(s->wait_for_text(12, 10, "PIN may be wrong!"));
  expect_text(s->grab(), 12, 10, "PIN may be wrong!", kWhite);
  EXPECT_TRUE(std::filesystem::exists(s->dir() / "D1_E2_notes.txt"));
  EXPECT_TRUE(std::filesystem::exists(s->dir() / "D2_E2_notes.txt"));
  s->press(Key::Enter);
  enter_pin(*s, "-1234");
  // The warning is cleared as soon as the next PIN is accepted, before any file is named.
  EXPECT_EQ(s->grab().text(12, 10, 20), std::string(20, ' ')) << "the warning outlived its PIN";
  enter_file(*s, "E2_notes.txt");
  ASSERT_TRUE(s->wait_for_text(20, 10, "Decryption Done -> D2_E2_notes.txt"));
  // Deciphering with the right PIN must not raise the warning.
  EXPECT_EQ(s->grab().text(12, 10, 20), std::string(20, ' ')) << "the right PIN was doubted";
}

TEST_P(Scenarios, AJobWhoseOutputCannotBeMadeSaysItFailedAfterOneReport) {
  auto s = start({{"notes.txt", kSource}});
  // A directory with the output's name makes writing E2_ fail.
  std::filesystem::create_directory(s->dir() / "E2_notes.txt");
  enter_pin(*s, "1234");
  enter_file(*s, "notes.txt");
  auto box = s->wait_for_box();
  ASSERT_TRUE(box.has_value()) << "no report for the refused output";
  EXPECT_EQ(box->title, "Unhandled Error #70");
  EXPECT_EQ(box->lines, (std::vector<std::string>{"Line:91", "Permission denied", "Continue?"}));
  // With Yes the job goes on and reports its failure in the done line's place.
  s->answer_box('Y');
  ASSERT_TRUE(s->wait_for_text(20, 10, "Encryption failed! Not written: E2_notes.txt"));
  // A second box within 300 ms counts as a second report for the same job.
  EXPECT_FALSE(s->wait_for_box(300ms).has_value()) << "a second report for the same job";
  EXPECT_EQ(s->grab().text(20, 10, 60).find("Done"), std::string::npos);
  s->press(Key::Enter);
  ASSERT_TRUE(s->wait_for_text(6, 10, "Enter PIN No:"));
  // Sixty blanks cover the 44-character failure line.
  ASSERT_TRUE(s->wait_for_text(20, 10, std::string(60, ' ')));
}

TEST_P(Scenarios, QuitAtPinPromptShowsClosingPromptAndExitsZero) {
  auto s = start();
  s->type("q");
  s->press(Key::Enter);
  ASSERT_TRUE(s->wait_for_text(30, 1, "Press any key to continue"));
  EXPECT_TRUE(s->grab().text(2, 1, 10).find("Varnoke") != std::string::npos) << "rest unchanged";
  // The program must still be running 300 ms after the closing prompt appears.
  EXPECT_FALSE(s->wait_exit(300ms).has_value()) << "ended before a key";
  // A non-character key also counts as the key the closing prompt asks for.
  s->press(Key::Up);
  EXPECT_EQ(s->wait_exit(), 0);
}

TEST_P(Scenarios, EnterAloneAtFilePromptEndsTheRun) {
  auto s = start();
  enter_pin(*s, "1111");
  s->press(Key::Enter);
  ASSERT_TRUE(s->wait_for_text(30, 1, "Press any key to continue"));
  s->type("x");
  EXPECT_EQ(s->wait_exit(), 0);
}

// After Yes the run goes on with the PIN that open_report typed, which leads to deciphering.
TEST_P(Scenarios, NegativeAlphabetIndexIsReportedAndYesGoesOn) {
  auto s = start();
  auto box = open_report(*s);
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->title, "Unhandled Error #9");
  EXPECT_EQ(box->lines,
            (std::vector<std::string>{"Line:46", "Subscript out of range", "Continue?"}));
  EXPECT_EQ(box->buttons, (std::vector<std::string>{"Yes", "No"}));
  s->answer_box('Y');
  ASSERT_TRUE(s->wait_for_text(15, 10, "Filename: "));
  expect_text(s->grab(), 10, 10, "Decrypting!", kYellow);
}

// How a run ends while a report waits for its answer: at once, the open
// report counting as No, or once the report is answered, then even with
// Yes.
struct EndingWithAReportOpen {
  // The label shown in SCOPED_TRACE.
  const char* what;
  // The action that ends the run while the report is open.
  void (*act)(Session& s);
  // Whether the program stays running in this front-end until the report is answered.
  bool waits_in_the_window;
  bool waits_in_the_terminal;
};

// Each entry runs against a fresh session; the test picks the flag matching the current front-end.
const EndingWithAReportOpen kEndingsWithAReportOpen[] = {
    {"No", [](Session& s) { s.answer_box('N'); }, false, false},
    {"SIGTERM", [](Session& s) { s.signal(SIGTERM); }, false, false},
    {"SIGHUP", [](Session& s) { s.signal(SIGHUP); }, false, false},
    {"SIGINT", [](Session& s) { s.signal(SIGINT); }, true, true},
    // Ctrl+Scroll Lock in the window, Ctrl+C in the terminal.
    {"the break key", [](Session& s) { s.press(Key::Break); }, true, true},
    // The window's close button; the terminal hanging up, which leaves no
    // key to answer with.
    {"close", [](Session& s) { s.close(); }, true, false},
};

TEST_P(Scenarios, EndingsWithAReportOpen) {
  for (const EndingWithAReportOpen& ending : kEndingsWithAReportOpen) {
    SCOPED_TRACE(ending.what);
    auto s = start();
    ASSERT_TRUE(open_report(*s).has_value());
    ending.act(*s);
    // Any front-end not named "window" takes the terminal column.
    bool waits =
        GetParam().name == "window" ? ending.waits_in_the_window : ending.waits_in_the_terminal;
    if (waits) {
      // The program must outlive 700 ms with the report open. It is then answered Yes, and the run
      // must still end with 0.
      EXPECT_FALSE(s->wait_exit(700ms).has_value()) << "ended while the report was open";
      s->answer_box('Y');
    }
    EXPECT_EQ(s->wait_exit(), 0);
  }
}

TEST_P(Scenarios, CloseAtAPromptEndsWithZero) {
  auto s = start();
  s->close();
  EXPECT_EQ(s->wait_exit(), 0);
}

// Uses the error_code overload of file_size, which signals failure by returning uintmax_t(-1)
// instead of throwing, so a missing file reads as 0.
uintmax_t size_or_zero(const std::filesystem::path& p) {
  std::error_code missing;
  auto size = std::filesystem::file_size(p, missing);
  return missing ? 0 : size;
}

// Waits until neither output grows over `quiet` (the job is held), and
// returns the sizes of E1_ and E2_ then.
std::pair<uintmax_t, uintmax_t> wait_until_still(Session& s, std::chrono::milliseconds quiet) {
  // Both outputs are sampled every `quiet`, and the pair is returned at the first interval with no
  // change. After 100 intervals, 40 s at 400 ms, it returns the last pair anyway.
  auto e1 = s.dir() / "E1_big.txt";
  auto e2 = s.dir() / "E2_big.txt";
  std::pair<uintmax_t, uintmax_t> last{size_or_zero(e1), size_or_zero(e2)};
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(quiet);
    std::pair<uintmax_t, uintmax_t> now{size_or_zero(e1), size_or_zero(e2)};
    if (now == last) return now;
    last = now;
  }
  return last;
}

// E1_ holds a beginning of the complete E1_, which is big.txt itself.
void expect_beginning_of_e1(Session& s) {
  // Reads as many bytes of big.txt as E1_ holds. The code pass keeps kPlainText and zero bytes
  // unchanged, so every beginning of E1_ matches big.txt.
  std::string e1 = read_file(s.dir() / "E1_big.txt");
  std::ifstream big(s.dir() / "big.txt", std::ios::binary);
  std::string start(e1.size(), '\0');
  big.read(start.data(), static_cast<std::streamsize>(start.size()));
  EXPECT_GT(e1.size(), 0u);
  EXPECT_TRUE(e1 == start) << "E1_ is not a beginning of the complete E1_";
}

TEST_P(Scenarios, PauseStopsAJobAndTheNextKeyResumesUnseen) {
  auto s = start(big_file());
  auto e1 = start_big_job(*s);
  s->press(Key::Pause);
  // Both outputs must stay unchanged for 400 ms, which shows the pause has taken hold.
  auto held = wait_until_still(*s, 400ms);
  EXPECT_GT(held.first, 0u);
  // A finished job writes kBigBytes to each output, so a sum below twice that means the job was
  // caught under way.
  EXPECT_LT(held.first + held.second, 2 * kBigBytes) << "the job ended before the pause";
  // Only a 10 ms look, since the done line must not be there yet.
  EXPECT_FALSE(s->wait_for_text(20, 10, "Encryption Done", 10ms));
  // Held bytes reach the file before the pause takes hold.
  expect_beginning_of_e1(*s);
  s->type("x");  // resumes, and is not delivered
  ASSERT_TRUE(s->wait_for_text(22, 10, "Press Enter to continue: ", 120s));
  // Gives a delivered "x" time to change the screen before the next check looks for the done line.
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(s->wait_for_text(20, 10, "Encryption Done -> E2_big.txt", 100ms))
      << "the resuming key reached the program";
  // After resuming, the first pass is complete: E1_ is exactly as long as big.txt.
  EXPECT_EQ(std::filesystem::file_size(e1), kBigBytes);
  s->press(Key::Enter);
  EXPECT_TRUE(s->wait_for_text(20, 10, std::string(40, ' ')));
}

// Deciphering a secret into the name of an earlier public output: whoever
// opened the old file before the job (another user, when the tests run as
// root) reads the old bytes from it, never the new text.
TEST_P(Scenarios, AnEarlierReaderOfAnOutputNeverSeesTheNewText) {
  auto s = start({{"notes.txt", kSource}, {"E2_notes.txt", "public text of an earlier job\n"}});
  // Others may pass through the folder but neither list it nor create files in it.
  std::filesystem::permissions(s->dir(), std::filesystem::perms::owner_all |
                                             std::filesystem::perms::group_exec |
                                             std::filesystem::perms::others_exec);
  const auto e2 = s->dir() / "E2_notes.txt";
  // The earlier output is readable by everyone, so the reader may open it.
  std::filesystem::permissions(
      e2, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
              std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  // User nobody where the test may become it.
  testsupport::EarlierReader reader(e2.string(), ::geteuid() == 0);
  ASSERT_TRUE(reader.opened());
  // The inode is recorded before the job so the replacement of the file can be seen.
  struct stat before {};
  ASSERT_EQ(::stat(e2.c_str(), &before), 0);
  enter_pin(*s, "1234");
  enter_file(*s, "notes.txt");
  ASSERT_TRUE(s->wait_for_text(20, 10, "Encryption Done -> E2_notes.txt"));
  std::string seen = reader.read_now();
  EXPECT_EQ(seen, "public text of an earlier job\n") << "the earlier reader saw the new text";
  struct stat after {};
  ASSERT_EQ(::stat(e2.c_str(), &after), 0);
  // A new inode under the same name means the reader's open descriptor still points at the old
  // file, which is why it sees the old bytes.
  EXPECT_NE(after.st_ino, before.st_ino) << "the old file was emptied and written in place";
  EXPECT_NE(read_file(e2), "public text of an earlier job\n");
}

TEST_P(Scenarios, TerminationDuringAJobLeavesPartialOutputsAndExitsZero) {
  const std::pair<const char*, void (*)(Session&)> ends[] = {
      {"SIGTERM", [](Session& s) { s.signal(SIGTERM); }},
      {"close", [](Session& s) { s.close(); }},
  };
  // Each ending gets its own session and its own big job.
  for (const auto& [what, end] : ends) {
    SCOPED_TRACE(what);
    auto s = start(big_file());
    auto e1 = start_big_job(*s);
    // Paused first, so the job is surely under way when the end comes.
    s->press(Key::Pause);
    auto held = wait_until_still(*s, 400ms);
    // ASSERT because the checks that follow only mean something for a job stopped part-way.
    ASSERT_LT(held.first + held.second, 2 * kBigBytes) << "the job ended before the pause";
    end(*s);
    EXPECT_EQ(s->wait_exit(), 0);
    ASSERT_TRUE(std::filesystem::exists(e1));
    expect_beginning_of_e1(*s);
    // E2_ must be shorter than a complete output, or missing.
    EXPECT_LT(size_or_zero(s->dir() / "E2_big.txt"), kBigBytes)
        << "the job should have been stopped part-way";
  }
}

}  // namespace

// Every front-end that was built runs the whole table.
#ifdef VARNOKE_WINDOW_BIN
INSTANTIATE_TEST_SUITE_P(Window, Scenarios,
                         ::testing::Values(FrontEnd{"window", start_window_session}),
                         [](const auto& info) { return info.param.name; });
#endif
#ifdef VARNOKE_TERMINAL_BIN
INSTANTIATE_TEST_SUITE_P(Terminal, Scenarios,
                         ::testing::Values(FrontEnd{"terminal", start_terminal_session}),
                         [](const auto& info) { return info.param.name; });
#endif

}  // namespace e2e
