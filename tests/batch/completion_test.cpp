// SPDX-License-Identifier: GPL-2.0-or-later
// The bash completion file, sourced in a real bash and asked for
// completions as bash asks at a Tab.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "batch/batch_runner.h"

namespace {

using testing_files::TempDir;
using testing_files::write_file;

// The completions bash offers for `line` (words separated by spaces, the
// last one being completed) in `folder`, one a line, sorted.
std::string completions(const std::string& folder, const std::string& line) {
  std::string script = "cd '" + folder +
                       "' && source '" VARNOKE_COMPLETION_FILE "' && read -ra COMP_WORDS <<< '" +
                       line + "'; [[ '" + line +
                       "' == *' ' ]] && COMP_WORDS+=(''); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
                       "_varnoke_batch; printf '%s\\n' \"${COMPREPLY[@]}\" | sort";
  ::setenv("VARNOKE_SCRIPT", script.c_str(), 1);
  FILE* pipe = ::popen("bash --norc --noprofile -c 'eval \"$VARNOKE_SCRIPT\"' 2>&1", "r");
  std::string shown;
  char bytes[256];
  size_t n;
  while ((n = std::fread(bytes, 1, sizeof bytes, pipe)) > 0) shown.append(bytes, n);
  ::pclose(pipe);
  ::unsetenv("VARNOKE_SCRIPT");
  return shown;
}

TEST(Completion, OffersSubcommandsOptionsAndFileNames) {
  TempDir dir;
  write_file(dir / "notes.txt", "x");
  write_file(dir / "nougat.txt", "x");
  write_file(dir / "other.txt", "x");
  struct Case {
    std::string line;
    std::string offered;
  };
  const Case cases[] = {
      {"varnoke-batch ", "--help\n--version\ndecrypt\nencrypt\nfind-pin\nrekey\n"},
      {"varnoke-batch re", "rekey\n"},
      {"varnoke-batch rekey --new", "--new-pin-fd\n--new-pin-file\n"},
      {"varnoke-batch rekey --a", "\n"},
      {"varnoke-batch rekey -o", "\n"},
      {"varnoke-batch decrypt --al", "--all-outputs\n"},
      {"varnoke-batch decrypt --in", "\n"},
      {"varnoke-batch encrypt --re", "--recursive\n--result-only\n"},
      {"varnoke-batch rekey --new-pin-file o", "other.txt\n"},
      {"varnoke-batch fi", "find-pin\n"},
      {"varnoke-batch decrypt --no", "--no-pin-check\n"},
      {"varnoke-batch encrypt --no", "\n"},
      {"varnoke-batch encrypt --al", "--all-outputs\n--allow-loss\n"},
      {"varnoke-batch find-pin --", "--help\n"},
      {"varnoke-batch en", "encrypt\n"},
      {"varnoke-batch encrypt --pin-f", "--pin-fd\n--pin-file\n"},
      {"varnoke-batch decrypt --q", "--quiet\n"},
      {"varnoke-batch encrypt no", "notes.txt\nnougat.txt\n"},
      {"varnoke-batch encrypt --pin-file o", "other.txt\n"},
      {"varnoke-batch encrypt -j ", "\n"},
      {"varnoke-batch encrypt -- --f", "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(completions(dir.path(), c.line), c.offered) << c.line;
}

}  // namespace
