// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the command line of varnoke and varnoke-term:
// arguments separated by NUL bytes, the first byte choosing the program.
// The parser never crashes, a run it allows has a scale of 1-8 if any, and
// every usage error says what is wrong.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/presenter/program_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool takes_scale = (data[0] & 1) != 0;
  std::vector<std::string> words;
  std::string word;
  for (size_t i = 1; i < size && words.size() < 64; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word.push_back(static_cast<char>(data[i]));
    }
  }
  if (words.size() < 64 && size > 1) words.push_back(word);
  std::vector<const char*> args;
  for (const auto& w : words) args.push_back(w.c_str());

  const platform::ProgramOptions o = platform::parse_program_options(args, takes_scale);
  switch (o.choice) {
    case platform::ProgramChoice::Run:
      if (o.scale && (*o.scale < platform::kLeastScale || *o.scale > platform::kGreatestScale)) {
        __builtin_trap();
      }
      if (o.scale && !takes_scale) __builtin_trap();
      break;
    case platform::ProgramChoice::UsageError:
      if (o.message.find(": ") == std::string::npos) __builtin_trap();
      break;
    default:
      break;
  }
  return 0;
}
