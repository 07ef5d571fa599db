// SPDX-License-Identifier: GPL-2.0-or-later
// The command line of varnoke-batch:
//   varnoke-batch encrypt|decrypt [options] [FILE...]
//   varnoke-batch rekey [options] FILE...
//   varnoke-batch find-pin FILE...
// No FILE is standard input to standard output, as "-" is (not for rekey).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace batch {

enum class Command { Encrypt, Decrypt, Rekey, FindPin };

struct BatchOptions {
  Command command = Command::Encrypt;
  std::vector<std::string> files;  // as given; "-" is standard input
  bool result_only = true;         // only the result, no intermediate file (--all-outputs: off)
  bool all_outputs = false;        // the window's names: E1_ and E2_, or D1_ and D2_
  bool force = false;              // replace existing outputs
  bool quiet = false;              // nothing but errors on standard error
  bool no_pin_check = false;       // decrypt, rekey: also files the PIN does not fit
  bool recursive = false;          // -r: folders are walked
  int jobs = 0;                    // files worked on at once; 0 = processors
  std::optional<std::string> pin_file;
  std::optional<int> pin_fd;
  std::optional<std::string> new_pin_file;  // rekey: the new PIN
  std::optional<int> new_pin_fd;
  bool include_outputs = false;  // encrypt E1_/E2_/D1_ files too
  bool verbose = false;          // the summary line even when standard error is no terminal
  bool allow_loss = false;       // characters left out by enciphering fail no file
  std::optional<std::string>
      output;              // -o: the result of the one FILE, there ("-": standard output)
  int output_stream = -1;  // the stream -o names (standard output, /dev/fd/N...), or -1
  int files_refused = 0;   // FILEs said and dropped before the run: they count as failed
};

// The options, or the exit status when the run ends here: 0 after --help
// or --version, 2 after a usage error (already said on standard error, in
// the form "varnoke-batch: <what is wrong>" and "Try 'varnoke-batch --help'.").
struct ParsedCommandLine {
  std::optional<BatchOptions> options;
  int exit_status = 0;
};

ParsedCommandLine parse_command_line(int argc, const char* const* argv);

// Says a usage error in the house form.
void say_usage_error(const std::string& message);

// The command's name as typed on the command line.
const char* command_name(Command command);

inline constexpr int kExitDone = 0;
inline constexpr int kExitSomeFailed = 1;
inline constexpr int kExitUsage = 2;

}  // namespace batch
