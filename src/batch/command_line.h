// The command line of varnoke-batch:
//   varnoke-batch encrypt|decrypt [options] FILE...
//   varnoke-batch find-pin FILE...
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace batch {

enum class Command { Encrypt, Decrypt, FindPin };

struct BatchOptions {
  Command command = Command::Encrypt;
  std::vector<std::string> files;  // as given; "-" is standard input
  bool result_only = false;        // only E2_/D2_, no intermediate file kept
  bool force = false;              // replace existing outputs
  bool quiet = false;              // nothing but errors on standard error
  bool no_pin_check = false;       // decrypt: also files the PIN does not fit
  int jobs = 0;                    // files worked on at once; 0 = processors
  std::optional<std::string> pin_file;
  std::optional<int> pin_fd;
};

// The options, or the exit status when the run ends here: 0 after --help
// or --version, 2 after a usage error (already said on standard error).
struct ParsedCommandLine {
  std::optional<BatchOptions> options;
  int exit_status = 0;
};

ParsedCommandLine parse_command_line(int argc, const char* const* argv);

inline constexpr int kExitDone = 0;
inline constexpr int kExitSomeFailed = 1;
inline constexpr int kExitUsage = 2;

}  // namespace batch
