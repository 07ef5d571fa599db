// SPDX-License-Identifier: GPL-2.0-or-later
// Real files in a temporary directory, the cipher state the dialogue would
// hold, and a report presenter that records every unhandled-error report.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "cipher/cipher_state.h"
#include "cipher/code_table.h"
#include "cipher/key_alphabets.h"
#include "cipher/key_cut.h"
#include "runtime/box.h"
#include "runtime/run_state.h"
#include "runtime/streams.h"
#include "runtime/temp_dir.h"

namespace cipher_testing {

using cipher::CipherState;
using runtime::Text;

// The base alphabet backwards: letter code x becomes the character 222 - x.
inline const Text kReversedKey{"}|{zyxwvutsrqponmlkjihgfedcba"};

struct Report {
  uint32_t number;
  uint32_t line;
  bool operator==(const Report&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Report& r) {
  return out << "#" << r.number << " at line " << r.line;
}

// Every report shown, answered Yes, or No from the `no_at`-th on (1-based;
// 0: never).
struct ReportLog {
  std::mutex mutex;
  std::vector<Report> reports;
  size_t no_at = 0;

  static ReportLog& instance() {
    static ReportLog log;
    return log;
  }
  static runtime::BoxAnswer present(const runtime::BoxRequest& box) {
    auto& log = instance();
    std::lock_guard<std::mutex> lock(log.mutex);
    Report r{static_cast<uint32_t>(std::stoul(box.title.substr(box.title.find('#') + 1))),
             static_cast<uint32_t>(std::stoul(box.lines.at(0).substr(5)))};
    log.reports.push_back(r);
    bool no = log.no_at != 0 && log.reports.size() >= log.no_at;
    return no ? runtime::BoxAnswer::No : runtime::BoxAnswer::Yes;
  }
  std::vector<Report> taken() {
    std::lock_guard<std::mutex> lock(mutex);
    return reports;
  }
  void clear(size_t answer_no_at) {
    std::lock_guard<std::mutex> lock(mutex);
    reports.clear();
    no_at = answer_no_at;
  }
};

class PassFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime::close_all_streams_at_exit();
    runtime::reset_run_state();
    ReportLog::instance().clear(0);
    runtime::bind_box_presenter(&ReportLog::present);
    cipher::build_code_table(state.code_table);
    cipher::build_key_alphabets(state.key_alphabets);
    state.active_key = kReversedKey;
  }
  void TearDown() override {
    runtime::close_all_streams_at_exit();
    runtime::bind_box_presenter(nullptr);
    runtime::reset_run_state();
  }

  // Cuts the active key as the dialogue does for a typed PIN.
  void use_pin(const char* pin) {
    state.pin_text = Text(pin);
    cipher::KeyCut cut = cipher::cut_key(state.pin_text, state.key_alphabets);
    state.cipher_mode = cut.mode;
    state.active_key = cipher::take_key(cut);
  }

  std::string path(const std::string& file) const { return dir / file; }
  Text name(const std::string& file) const { return Text(dir / file); }
  std::string contents(const std::string& file) const {
    return testing_files::read_file(dir / file);
  }
  void put(const std::string& file, const std::string& bytes) const {
    testing_files::write_file(dir / file, bytes);
  }
  static std::vector<Report> reports() { return ReportLog::instance().taken(); }

  testing_files::TempDir dir;
  CipherState state;
};

}  // namespace cipher_testing
