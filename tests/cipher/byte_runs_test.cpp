// SPDX-License-Identifier: GPL-2.0-or-later
// The table runs against the statements alone: every pass, over random
// inputs holding every byte value, byte 26 and escape letters in every
// place, under keys that are whole, short, repeating and empty, must write
// the same files and show the same reports at the same lines with the
// streams at the same positions; answering Yes goes on the same way.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "cipher/byte_runs.h"
#include "cipher/decrypt.h"
#include "cipher/encrypt.h"
#include "cipher/pass_fixture.h"
#include "runtime/file_system.h"
#include "runtime/streams.h"
#include "support/pass_inputs.h"
#include "support/random_inputs.h"

namespace {

using cipher::CipherState;
using cipher::JobFiles;
using cipher_testing::PassFixture;
using runtime::Text;

// A report as seen with the streams it left.
struct Seen {
  uint32_t number;
  uint32_t line;
  int64_t input_position;
  int64_t output_position;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
  return out << "#" << s.number << " at " << s.line << " (in " << s.input_position << ", out "
             << s.output_position << ")";
}

int64_t position_of(int32_t number) {
  auto& slots = runtime::current_job().streams.slots;
  if (static_cast<size_t>(number) > slots.size() || !slots[static_cast<size_t>(number) - 1]) {
    return -1;
  }
  return slots[static_cast<size_t>(number) - 1]->position;
}

std::vector<Seen> seen;

runtime::BoxAnswer record(const runtime::BoxRequest& box) {
  seen.push_back(Seen{static_cast<uint32_t>(std::stoul(box.title.substr(box.title.find('#') + 1))),
                      static_cast<uint32_t>(std::stoul(box.lines.at(0).substr(5))), position_of(1),
                      position_of(2)});
  return runtime::BoxAnswer::Yes;
}

struct Outcome {
  std::string written;
  std::vector<Seen> reports;
  bool operator==(const Outcome&) const = default;
};

using Pass = void (*)(const CipherState&, const JobFiles&);

struct NamedPass {
  const char* name;
  Pass pass;
  bool second;  // reads the middle file and writes the result
};

const NamedPass kPasses[] = {
    {"code", cipher::code_pass, false},
    {"substitution", cipher::substitution_pass, true},
    {"inverse substitution", cipher::inverse_substitution_pass, false},
    {"decode", cipher::decode_pass, true},
};

class ByteRunsTest : public PassFixture {
 protected:
  void SetUp() override {
    PassFixture::SetUp();
    runtime::bind_box_presenter(&record);
    runtime::ignore_file_signals();
  }
  void TearDown() override {
    cipher::byte_runs_enabled = true;
    PassFixture::TearDown();
  }

  // One pass over `input`, with or without runs; `room` limits how long a
  // file may grow (0: no limit).
  Outcome run(const NamedPass& pass, const std::string& input, bool runs, rlim_t room = 0) {
    runtime::close_all_streams_at_exit();
    runtime::reset_run_state();
    seen.clear();
    testing_files::TempDir local;
    testing_files::write_file(local / "in", input);
    JobFiles files =
        pass.second ? JobFiles{Text(local / "unused"), Text(local / "in"), Text(local / "out")}
                    : JobFiles{Text(local / "in"), Text(local / "out"), Text(local / "unused")};
    cipher::byte_runs_enabled = runs;
    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    if (room != 0) {
      struct rlimit limited = saved;
      limited.rlim_cur = room;
      ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    pass.pass(state, files);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    cipher::byte_runs_enabled = true;
    return Outcome{testing_files::read_file(local / "out"), seen};
  }

  void expect_same(const std::string& input, const std::string& what, rlim_t room = 0) {
    for (const auto& p : kPasses) {
      SCOPED_TRACE(std::string(p.name) + " pass, " + what + ", key \"" + state.active_key.bytes +
                   "\"");
      Outcome statements = run(p, input, false, room);
      Outcome runs = run(p, input, true, room);
      EXPECT_EQ(runs.reports, statements.reports);
      ASSERT_EQ(runs.written.size(), statements.written.size());
      EXPECT_TRUE(runs.written == statements.written) << "the files differ";
    }
  }
};

TEST_F(ByteRunsTest, RunsWriteWhatTheStatementsWriteAndReportTheSame) {
  std::mt19937 rng(20261213);
  std::vector<testsupport::NamedInput> inputs = testsupport::pass_inputs(rng);
  for (auto& input : testsupport::block_edge_inputs(rng)) inputs.push_back(std::move(input));

  for (const std::string& pin : testsupport::kPassPins) {
    use_pin(pin.c_str());
    for (const auto& input : inputs) expect_same(input.bytes, input.what);
  }
  for (const std::string& key : testsupport::kOddKeys) {
    state.active_key = Text(key);
    for (const auto& input : inputs) expect_same(input.bytes, input.what);
  }
}

TEST_F(ByteRunsTest, AWriteOutThatFindsNoRoomIsReportedAtTheSameStatement) {
  std::mt19937 rng(7);
  use_pin("1234");
  // The first block goes out whole, the second only in part.
  std::string input = testsupport::cipher_like(rng, 3 * runtime::kStreamBlockBytes);
  expect_same(input, "room for a block and a half", runtime::kStreamBlockBytes * 3 / 2);
  expect_same(testsupport::every_byte(rng, 1000, false), "no room at all", 1);
}

TEST_F(ByteRunsTest, ARunReturnsToTheStatementsLongBeforeABlockIsUsedUp) {
  std::string input(runtime::kStreamBlockBytes, 'a');
  testing_files::write_file(dir / "in", input);
  runtime::open_stream(name("in"), runtime::StreamMode::Input, 1);
  runtime::open_stream(name("out"), runtime::StreamMode::Output, 2);
  auto map = cipher::substitution_map(state);
  size_t taken = cipher::map_run(map, 1, 2);
  EXPECT_GT(taken, 0u);
  EXPECT_LE(taken, runtime::kStreamBlockBytes / 8) << "pause and stop would wait for a whole block";
  EXPECT_EQ(position_of(1), static_cast<int64_t>(taken));
}

}  // namespace
