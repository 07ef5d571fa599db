// SPDX-License-Identifier: GPL-2.0-or-later
// The passes chained in memory against the statements alone: over random
// inputs holding every byte value, byte 26 and escape letters in every
// place, under whole, short, repeating and empty keys, the chain either
// writes exactly the result file the passes write (and the passes report
// nothing), or leaves the file to the passes; and where the chain stops at
// a byte 26, the statements resumed from its resume point finish the output
// exactly as the statements alone write it.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cipher/byte_runs.h"
#include "cipher/chained_passes.h"
#include "cipher/decrypt.h"
#include "cipher/encrypt.h"
#include "cipher/pass_fixture.h"
#include "runtime/file_system.h"
#include "support/pass_inputs.h"

namespace {

using cipher::ChainedPasses;
using cipher_testing::Report;
using runtime::Text;

enum class Command { Encrypt, Decrypt };

int32_t mode_of(Command command) {
  return command == Command::Encrypt ? cipher::kEncipher : cipher::kDecipher;
}

struct Passed {
  std::string result;
  std::vector<Report> reports;
};

class ChainedPassesTest : public cipher_testing::PassFixture {
 protected:
  void TearDown() override {
    cipher::byte_runs_enabled = true;
    PassFixture::TearDown();
  }

  // Both passes as the window runs them, statement by statement.
  Passed through_statements(Command command, const std::string& input) {
    runtime::close_all_streams_at_exit();
    runtime::reset_run_state();
    cipher_testing::ReportLog::instance().clear(0);
    testing_files::TempDir local;
    testing_files::write_file(local / "in", input);
    cipher::JobFiles files{Text(local / "in"), Text(local / "middle"), Text(local / "out")};
    cipher::byte_runs_enabled = false;
    if (command == Command::Encrypt) {
      cipher::encrypt_file(state, files);
    } else {
      cipher::decrypt_file(state, files);
    }
    cipher::byte_runs_enabled = true;
    runtime::close_all_streams_at_exit();
    return Passed{testing_files::read_file(local / "out"), reports()};
  }

  // The chain over `input` cut into blocks of random sizes, so a pending
  // escape letter crosses from block to block; nullopt when left to the
  // passes.
  std::optional<std::string> through_chain(Command command, const std::string& input,
                                           std::mt19937& rng) {
    ChainedPasses passes = cipher::chained_passes(state, mode_of(command));
    std::uniform_int_distribution<size_t> cut(1, 700);
    std::string result;
    for (size_t at = 0; at < input.size();) {
      size_t n = std::min(cut(rng), input.size() - at);
      std::vector<uint8_t> out(cipher::chain_room_bytes(passes, n));
      size_t written = 0;
      auto block = reinterpret_cast<const uint8_t*>(input.data() + at);
      if (cipher::chain_block(passes, {block, n}, out.data(), written) != n) return std::nullopt;
      result.append(reinterpret_cast<const char*>(out.data()), written);
      at += n;
    }
    return result;
  }

  // The chain over `input` in blocks of `block_bytes` until it stops, then
  // the statements on the resume point's lead and the rest, the lead's
  // share of their output left out: what a stream writes. Nullopt when no
  // lead was found. `built`: the chain as cipher::chained_passes gives it
  // for this key and command, when the caller has made it already.
  std::optional<Passed> through_chain_then_statements(Command command, const std::string& input,
                                                      size_t block_bytes,
                                                      const ChainedPasses* built = nullptr) {
    ChainedPasses passes = built ? *built : cipher::chained_passes(state, mode_of(command));
    std::string chained;
    size_t at = 0;
    while (at < input.size()) {
      size_t n = std::min(block_bytes, input.size() - at);
      std::vector<uint8_t> out(cipher::chain_room_bytes(passes, n));
      size_t written = 0;
      auto block = reinterpret_cast<const uint8_t*>(input.data() + at);
      size_t taken = cipher::chain_block(passes, {block, n}, out.data(), written);
      chained.append(reinterpret_cast<const char*>(out.data()), written);
      at += taken;
      if (taken < n) break;
    }
    if (at == input.size()) return Passed{chained, {}};
    std::optional<cipher::ResumePoint> resume = cipher::resume_point(passes);
    if (!resume) return std::nullopt;
    std::string segment = resume->lead ? std::string(1, static_cast<char>(*resume->lead)) : "";
    segment += input.substr(at);
    Passed rest = through_statements(command, segment);
    if (rest.result.size() < resume->lead_output) {
      ADD_FAILURE() << "the lead's share is longer than what the statements wrote";
      return std::nullopt;
    }
    return Passed{chained + rest.result.substr(resume->lead_output), rest.reports};
  }

  // The resumed chain against the statements alone; `lead_needed`: every
  // key a PIN gives has a lead.
  void expect_resumed_same(Command command, const std::string& input, size_t block_bytes,
                           const std::string& what, bool lead_needed,
                           const ChainedPasses* built = nullptr) {
    SCOPED_TRACE((command == Command::Encrypt ? "encrypt, " : "decrypt, ") + what + ", blocks of " +
                 std::to_string(block_bytes) + ", key \"" + state.active_key.bytes + "\"");
    std::optional<Passed> resumed =
        through_chain_then_statements(command, input, block_bytes, built);
    if (!resumed) {
      EXPECT_FALSE(lead_needed) << "no lead for the state the chain reached";
      return;
    }
    Passed statements = through_statements(command, input);
    EXPECT_EQ(resumed->reports, statements.reports);
    ASSERT_EQ(resumed->result.size(), statements.result.size());
    EXPECT_TRUE(resumed->result == statements.result) << "the results differ";
  }

  void expect_same(Command command, const std::string& input, const std::string& what,
                   std::mt19937& rng) {
    SCOPED_TRACE((command == Command::Encrypt ? "encrypt, " : "decrypt, ") + what + ", key \"" +
                 state.active_key.bytes + "\"");
    Passed statements = through_statements(command, input);
    std::optional<std::string> chained = through_chain(command, input, rng);
    bool has_26 = input.find('\x1a') != std::string::npos;
    // Every byte but 26 is taken by the tables; a 26 is the statements' affair.
    ASSERT_EQ(chained.has_value(), !has_26);
    if (!chained) return;
    EXPECT_TRUE(statements.reports.empty());
    ASSERT_EQ(chained->size(), statements.result.size());
    EXPECT_TRUE(*chained == statements.result) << "the results differ";
  }
};

TEST_F(ChainedPassesTest, TheChainWritesWhatTheStatementsWriteOrLeavesTheFile) {
  std::mt19937 rng(1312);
  std::vector<testsupport::NamedInput> inputs = testsupport::pass_inputs(rng);
  // The window's own enciphered text, to decipher.
  use_pin("1234");
  std::string plain;
  for (const auto& input : inputs) {
    if (input.bytes.find('\x1a') == std::string::npos) plain += input.bytes;
  }
  inputs.push_back({"an enciphered file", through_statements(Command::Encrypt, plain).result});

  std::vector<std::string> pins = testsupport::kPassPins;
  pins.insert(pins.end(), testsupport::kDecipheringPins.begin(),
              testsupport::kDecipheringPins.end());
  for (const std::string& pin : pins) {
    use_pin(pin.c_str());
    for (Command command : {Command::Encrypt, Command::Decrypt}) {
      for (const auto& input : inputs) expect_same(command, input.bytes, input.what, rng);
    }
  }
  for (const std::string& key : testsupport::kOddKeys) {
    state.active_key = Text(key);
    for (Command command : {Command::Encrypt, Command::Decrypt}) {
      for (const auto& input : inputs) expect_same(command, input.bytes, input.what, rng);
    }
  }
}

TEST_F(ChainedPassesTest, ComposedMapsAgreeWithOneMapAfterTheOther) {
  use_pin("0712");
  cipher::ByteMap first = cipher::code_pass_map(state);
  cipher::ByteMap second = cipher::substitution_map(state);
  // A second map that leaves one byte to the statements, and writes four
  // bytes for another, so the composition must refuse what does not fit.
  second.ordinary['e'] = false;
  second.length['k'] = 4;
  second.output['k'] = {'w', 'x', 'y', 'z'};
  cipher::ByteMap both = cipher::compose_maps(first, second);
  for (size_t b = 0; b < 256; ++b) {
    SCOPED_TRACE("byte " + std::to_string(b));
    std::string expected;
    bool ordinary = first.ordinary[b];
    for (size_t i = 0; ordinary && i < first.length[b]; ++i) {
      uint8_t x = first.output[b][i];
      ordinary = second.ordinary[x];
      expected.append(reinterpret_cast<const char*>(second.output[x].data()), second.length[x]);
    }
    ordinary = ordinary && expected.size() <= cipher::kEntryBytes;
    ASSERT_EQ(both.ordinary[b], ordinary);
    if (!ordinary) continue;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(both.output[b].data()), both.length[b]),
              expected);
  }
  EXPECT_FALSE(both.ordinary[26]);
}

// Enciphering, each block's share is worked out on its own, in any order
// (two threads take alternate blocks of a big file): blocks worked last
// first give, put back in order, what the chain gives over the whole
// input, and the bytes left out add up to what it counted. A byte 26
// stops a block there as it stops the chain. Deciphering carries a pending
// code from block to block, so no block is taken on its own.
TEST_F(ChainedPassesTest, EncipheredBlocksOnTheirOwnGiveTheWholeInOrder) {
  std::mt19937 rng(4242);
  std::vector<testsupport::NamedInput> inputs = testsupport::pass_inputs(rng);
  inputs.push_back({"text with tabs", "one\ttwo\r\nthree\tfour\n" + std::string(900, 'x') + "\t"});
  std::vector<std::string> keys;
  for (const std::string& pin : testsupport::kPassPins) {
    use_pin(pin.c_str());
    keys.push_back(state.active_key.bytes);
  }
  keys.insert(keys.end(), testsupport::kOddKeys.begin(), testsupport::kOddKeys.end());
  for (const std::string& key : keys) {
    state.active_key = Text(key);
    const ChainedPasses built = cipher::chained_passes(state, cipher::kEncipher);
    ASSERT_TRUE(cipher::blocks_stand_alone(built));
    for (const auto& input : inputs) {
      SCOPED_TRACE(input.what + ", key \"" + key + "\"");
      const auto* data = reinterpret_cast<const uint8_t*>(input.bytes.data());
      const size_t size = input.bytes.size();
      // The whole through the chain, one block after another, up to a 26.
      ChainedPasses whole = built;
      std::vector<uint8_t> out(cipher::chain_room_bytes(whole, size + 1));
      size_t whole_written = 0;
      const size_t whole_taken =
          cipher::chain_block(whole, {data, size}, out.data(), whole_written);
      const std::string expected(reinterpret_cast<const char*>(out.data()), whole_written);

      // The same cut at random places, the blocks worked last first.
      std::vector<size_t> cuts{0};
      std::uniform_int_distribution<size_t> cut(1, 300);
      while (cuts.back() < size) cuts.push_back(std::min(size, cuts.back() + cut(rng)));
      std::vector<std::string> shares(cuts.size());
      std::vector<size_t> taken(cuts.size());
      int64_t left_out = 0;
      for (size_t i = cuts.size() - 1; i-- > 0;) {
        const size_t n = cuts[i + 1] - cuts[i];
        std::vector<uint8_t> block_out(cipher::chain_room_bytes(built, n));
        size_t written = 0;
        int64_t lost = -1;
        taken[i] =
            cipher::encipher_block(built, {data + cuts[i], n}, block_out.data(), written, lost);
        shares[i].assign(reinterpret_cast<const char*>(block_out.data()), written);
        if (cuts[i] + taken[i] <= whole_taken) left_out += lost;
      }
      std::string joined;
      for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        joined += shares[i];
        if (cuts[i] + taken[i] < cuts[i + 1]) break;  // stopped at a 26, as the chain did
      }
      EXPECT_TRUE(joined == expected) << "the blocks on their own differ from the chain";
      EXPECT_EQ(left_out, whole.left_out);
    }
  }
  use_pin("1234");
  const ChainedPasses deciphering = cipher::chained_passes(state, cipher::kDecipher);
  EXPECT_FALSE(cipher::blocks_stand_alone(deciphering));
  const uint8_t text[] = {'a', 'b', 'c'};
  uint8_t room[64];
  size_t written = 7;
  int64_t lost = 7;
  EXPECT_EQ(cipher::encipher_block(deciphering, text, room, written, lost), 0u);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(lost, 0);
}

// Deciphering, the pending code guessed from the bytes before a cut: from
// the file's start it is the code the chain has there; from the last bytes
// alone it is right after ordinary text and may be wrong only after a run
// of escape letters.
TEST_F(ChainedPassesTest, APendingCodeGuessedFromTheStartIsTheChainsOwn) {
  std::mt19937 rng(977);
  std::vector<testsupport::NamedInput> inputs = testsupport::pass_inputs(rng);
  for (const std::string& pin : testsupport::kPassPins) {
    use_pin(pin.c_str());
    const ChainedPasses built = cipher::chained_passes(state, cipher::kDecipher);
    for (const auto& input : inputs) {
      SCOPED_TRACE(input.what + ", PIN " + pin);
      const auto* data = reinterpret_cast<const uint8_t*>(input.bytes.data());
      ChainedPasses passes = built;
      std::vector<uint8_t> out(cipher::chain_room_bytes(passes, 1));
      for (size_t at = 0; at < input.bytes.size(); ++at) {
        size_t written = 0;
        if (cipher::chain_block(passes, {data + at, 1}, out.data(), written) != 1) break;
        // Every place of the first bytes, then some (each guess reads the whole start).
        if (at > 1000 && at % 97 != 0) continue;
        ASSERT_EQ(cipher::pending_guess(built, {data, at + 1}), passes.pending) << "at " << at;
      }
    }
  }
  // After ordinary text the last bytes alone tell; escape letters in a
  // run pair up from where the guess begins.
  use_pin("1234");
  const ChainedPasses built = cipher::chained_passes(state, cipher::kDecipher);
  const std::string letters = "the quick brown fox";
  const auto* text = reinterpret_cast<const uint8_t*>(letters.data());
  ChainedPasses passes = built;
  std::vector<uint8_t> out(cipher::chain_room_bytes(passes, letters.size()));
  size_t written = 0;
  ASSERT_EQ(cipher::chain_block(passes, {text, letters.size()}, out.data(), written),
            letters.size());
  EXPECT_EQ(cipher::pending_guess(built, {text + 10, letters.size() - 10}), passes.pending);
}

// A byte 26 at every place of the first blocks, so the chain stops at the
// start, inside and at the end of a block, after text that leaves an
// escape letter pending or not, and after a first pass that has written
// nothing yet.
TEST_F(ChainedPassesTest, ResumedAtEveryPlaceOfAByte26TheStatementsFinishTheOutput) {
  std::mt19937 rng(2611);
  constexpr size_t kBlockBytes = 16;
  use_pin("1234");
  const std::string plain = testsupport::cipher_like(rng, 3 * kBlockBytes + 5);
  const std::string enciphered = through_statements(Command::Encrypt, plain + "qzjx").result;
  const std::string bytes = testsupport::every_byte(rng, 3 * kBlockBytes + 5, false);
  struct Case {
    const char* what;
    const std::string& text;
  };
  const Case cases[] = {{"text", plain}, {"enciphered text", enciphered}, {"every byte", bytes}};
  // Whole keys and keys that lose letters, typed either way.
  for (const char* pin : {"1234", "0090", "-1234", "-2999"}) {
    use_pin(pin);
    for (Command command : {Command::Encrypt, Command::Decrypt}) {
      for (const Case& c : cases) {
        for (size_t place = 0; place <= 3 * kBlockBytes + 1 && place <= c.text.size(); ++place) {
          std::string input = c.text;
          input.insert(place, "\x1a");
          expect_resumed_same(command, input, kBlockBytes,
                              std::string(c.what) + ", 26 at " + std::to_string(place), true);
        }
      }
    }
  }
}

// What enciphers to `letter` under the active key (the letter itself when
// the key lacks it).
std::string enciphered_letter(const Text& key, char letter) {
  size_t at = static_cast<size_t>(letter - 'a');
  return at < key.bytes.size() ? key.bytes.substr(at, 1) : std::string(1, letter);
}

// Every byte value just before the byte 26, after nothing, after a letter
// and, deciphering, after what gives each escape letter: what the
// statements make of the 26 hangs on the state those leave, which the lead
// must rebuild.
// The chain is built once per key and command and copied for each case: its
// maps cost far more than the few bytes each case runs through.
TEST_F(ChainedPassesTest, ResumedAfterEveryByteValueTheStatementsFinishTheOutput) {
  for (const char* pin : {"1234", "-2999"}) {
    use_pin(pin);
    for (Command command : {Command::Encrypt, Command::Decrypt}) {
      const ChainedPasses built = cipher::chained_passes(state, mode_of(command));
      std::vector<std::string> befores = {"", "a"};
      if (command == Command::Decrypt) {
        for (char letter : cipher::EscapeSet.bytes) {
          befores.push_back(enciphered_letter(state.active_key, letter));
        }
      }
      for (const std::string& before : befores) {
        for (int b = 0; b < 256; ++b) {
          if (b == 26) continue;
          std::string input = before + static_cast<char>(b) + "\x1a" + "tail";
          expect_resumed_same(command, input, 4096,
                              "'" + before + "' then byte " + std::to_string(b), true, &built);
        }
      }
    }
  }
  // Keys no PIN gives may have no lead; where they have one it must hold.
  for (const std::string& key : testsupport::kOddKeys) {
    state.active_key = Text(key);
    for (Command command : {Command::Encrypt, Command::Decrypt}) {
      const ChainedPasses built = cipher::chained_passes(state, mode_of(command));
      for (int b = 0; b < 256; ++b) {
        if (b == 26) continue;
        std::string input = std::string("q") + static_cast<char>(b) + "\x1a";
        expect_resumed_same(command, input, 4096, "q then byte " + std::to_string(b), false,
                            &built);
      }
    }
  }
}

}  // namespace
