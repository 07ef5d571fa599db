// SPDX-License-Identifier: GPL-2.0-or-later
#include "batch/batch.h"

#include "batch/command_line.h"
#include "batch/find_pin.h"
#include "batch/job_key.h"
#include "batch/job_report.h"
#include "batch/job_runner.h"
#include "batch/messages.h"
#include "batch/output_target.h"
#include "batch/pin_check.h"
#include "batch/pin_source.h"
#include "runtime/secrets.h"

namespace batch {

int run_batch(int argc, const char* const* argv) {
  ParsedCommandLine parsed = parse_command_line(argc, argv);
  if (!parsed.options) {
    // --help and --version: what they printed must have reached its reader.
    bool written = standard_output_flushed();
    return parsed.exit_status == kExitDone && !written ? kExitSomeFailed : parsed.exit_status;
  }
  BatchOptions& options = *parsed.options;
  if (options.command == Command::FindPin) return run_find_pin(options);
  // What -o names is settled before any PIN or byte is read.
  if (!resolve_output_target(options)) return kExitUsage;

  std::optional<std::string> line = read_pin(options);
  if (!line) return kExitUsage;
  std::optional<std::string> pin_text = pin_text_for(options.command, *line);
  runtime::wipe(*line);
  if (!pin_text) return kExitUsage;

  bind_job_reports("PIN");
  std::optional<cipher::CipherState> state = key_for_pin(options.command, *pin_text);
  runtime::wipe(*pin_text);
  if (!state) return kExitUsage;
  warn_when_pin_cannot_be_judged(options.command, *state);
  int status = run_jobs(options, *state);
  return reports_shown() > 0 && status == kExitDone ? kExitSomeFailed : status;
}

}  // namespace batch
