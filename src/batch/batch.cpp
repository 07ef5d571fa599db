// SPDX-License-Identifier: GPL-2.0-or-later
#include "batch/batch.h"

#include "batch/command_line.h"
#include "batch/file_list.h"
#include "batch/find_pin.h"
#include "batch/job_key.h"
#include "batch/job_report.h"
#include "batch/job_runner.h"
#include "batch/messages.h"
#include "batch/output_target.h"
#include "batch/pin_check.h"
#include "batch/pin_source.h"
#include "batch/rekey_runner.h"
#include "runtime/file_system.h"
#include "runtime/secrets.h"

namespace batch {

namespace {

// The key for a PIN line under `command`, or nullopt (said, on one line)
// when the line is no PIN for it or its key is refused.
std::optional<cipher::CipherState> key_for_line(Command command, const std::string& line) {
  std::optional<std::string> pin_text = pin_text_for(command, line);
  if (!pin_text) return std::nullopt;
  bind_job_reports("PIN");
  std::optional<cipher::CipherState> state = key_for_pin(command, *pin_text);
  runtime::wipe(*pin_text);
  return state;
}

// Takes the PIN from `source` and cuts its key for `command`; on a
// terminal a refused PIN is asked again.
std::optional<cipher::CipherState> take_key(const PinSource& source, Command command) {
  std::optional<cipher::CipherState> state;
  bool taken = take_pin(source, [&](const std::string& line) {
    state = key_for_line(command, line);
    return state.has_value();
  });
  if (!taken) state.reset();
  return state;
}

// The PIN the files are under now (for rekey, the old one).
PinSource pin_source(const BatchOptions& options) {
  PinSource source;
  source.file = options.pin_file;
  source.fd = options.pin_fd;
  if (options.command == Command::Encrypt) source.again_prompt = "Enter PIN again: ";
  if (options.command == Command::Rekey) {
    source.prompt = "Old PIN: ";
    source.what = "old PIN";
  }
  return source;
}

PinSource new_pin_source(const BatchOptions& options) {
  PinSource source;
  source.file = options.new_pin_file;
  source.fd = options.new_pin_fd;
  source.prompt = "New PIN: ";
  source.again_prompt = "Enter new PIN again: ";
  source.what = "new PIN";
  source.file_option = "--new-pin-file";
  source.fd_option = "--new-pin-fd";
  return source;
}

// The files are told about before any PIN is asked; the run goes on with
// those left. Nothing is asked when none is left.
int run_on_files(BatchOptions& options, int refused) {
  int status = kExitDone;
  if (options.command == Command::Rekey) {
    std::optional<cipher::CipherState> old_key = take_key(pin_source(options), Command::Decrypt);
    if (!old_key) return kExitUsage;
    warn_when_pin_cannot_be_judged(Command::Decrypt, *old_key);
    std::optional<cipher::CipherState> new_key =
        take_key(new_pin_source(options), Command::Encrypt);
    if (!new_key) return kExitUsage;
    // A file-size limit met is then a refused write, and the file stays.
    runtime::ignore_file_signals();
    status = run_rekey(options, *old_key, *new_key);
  } else {
    std::optional<cipher::CipherState> state = take_key(pin_source(options), options.command);
    if (!state) return kExitUsage;
    warn_when_pin_cannot_be_judged(options.command, *state);
    status = run_jobs(options, *state);
    if (reports_shown() > 0 && status == kExitDone) status = kExitSomeFailed;
  }
  return refused > 0 && status == kExitDone ? kExitSomeFailed : status;
}

}  // namespace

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
  FileList list = files_to_work_on(options);
  if (list.files.empty()) {
    if (list.refused == 0 && !options.quiet) say_warning("no file to work on; no PIN asked");
    return list.refused > 0 ? kExitSomeFailed : kExitDone;
  }
  options.files = std::move(list.files);
  options.files_refused = list.refused;
  return run_on_files(options, list.refused);
}

}  // namespace batch
