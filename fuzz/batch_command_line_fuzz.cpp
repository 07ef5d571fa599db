// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for varnoke-batch's command line: arguments separated by
// NUL bytes. The parser never crashes, and what it accepts keeps its
// promises: a command, files, a job count, one standard input at most,
// never two sources for one PIN, the result alone unless --all-outputs
// (never with -o or -r), rekey only on files in place, and no option of
// another command.
#include <cstdint>
#include <string>
#include <vector>

#include "batch/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words = {"varnoke-batch"};
  std::string word;
  for (size_t i = 0; i < size && words.size() < 64; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word.push_back(static_cast<char>(data[i]));
    }
  }
  if (words.size() < 64) words.push_back(word);
  std::vector<const char*> argv;
  for (const auto& w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);

  batch::ParsedCommandLine parsed =
      batch::parse_command_line(static_cast<int>(words.size()), argv.data());
  if (!parsed.options) {
    if (parsed.exit_status != batch::kExitDone && parsed.exit_status != batch::kExitUsage) {
      __builtin_trap();
    }
    return 0;
  }
  const batch::BatchOptions& o = *parsed.options;
  int stdin_files = 0;
  for (const auto& f : o.files) stdin_files += f == "-" ? 1 : 0;
  if (o.files.empty() || o.jobs < 1 || stdin_files > 1 || (o.pin_file && o.pin_fd) ||
      (o.pin_fd && *o.pin_fd < 0) || (o.new_pin_file && o.new_pin_fd) ||
      (o.new_pin_fd && *o.new_pin_fd < 0)) {
    __builtin_trap();
  }
  if (o.result_only == o.all_outputs || (o.output && (o.all_outputs || o.recursive)) ||
      (o.output && o.files.size() != 1)) {
    __builtin_trap();
  }
  using batch::Command;
  if (o.command == Command::Rekey && (stdin_files > 0 || o.output || o.all_outputs || o.force)) {
    __builtin_trap();
  }
  if (o.command != Command::Rekey && (o.new_pin_file || o.new_pin_fd)) __builtin_trap();
  if (o.command != Command::Encrypt && (o.allow_loss || o.include_outputs)) __builtin_trap();
  if (o.command == Command::Encrypt && o.no_pin_check) __builtin_trap();
  if (o.command == Command::FindPin &&
      (o.pin_file || o.pin_fd || o.recursive || o.all_outputs || o.output)) {
    __builtin_trap();
  }
  return 0;
}
