// SPDX-License-Identifier: GPL-2.0-or-later
// The passes chained in memory against the statements alone: over random
// inputs holding every byte value, byte 26 and escape letters in every
// place, under whole, short, repeating and empty keys, the chain either
// writes exactly the result file the passes write (and the passes report
// nothing), or leaves the file to the passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "batch/chained_job.h"
#include "cipher/byte_runs.h"
#include "cipher/decrypt.h"
#include "cipher/encrypt.h"
#include "cipher/pass_fixture.h"
#include "runtime/file_system.h"
#include "support/pass_inputs.h"

namespace {

using batch::ChainedPasses;
using batch::Command;
using cipher_testing::Report;
using runtime::Text;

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
    ChainedPasses passes = batch::chained_passes(state, command);
    std::uniform_int_distribution<size_t> cut(1, 700);
    std::string result;
    for (size_t at = 0; at < input.size();) {
      size_t n = std::min(cut(rng), input.size() - at);
      std::vector<uint8_t> out(batch::chain_room_bytes(passes, n));
      size_t written = 0;
      auto block = reinterpret_cast<const uint8_t*>(input.data() + at);
      if (batch::chain_block(passes, {block, n}, out.data(), written) != n) return std::nullopt;
      result.append(reinterpret_cast<const char*>(out.data()), written);
      at += n;
    }
    return result;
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

}  // namespace
