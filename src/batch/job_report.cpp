// SPDX-License-Identifier: GPL-2.0-or-later
#include "batch/job_report.h"

#include <unistd.h>

#include "batch/messages.h"
#include "runtime/box.h"
#include "runtime/errors.h"
#include "runtime/run_state.h"

namespace batch {

namespace {

std::string report_subject;
int reports = 0;

// Reports the data causes (a byte 26, a bad PIN index): Yes goes on and
// the output is what the window writes. A refused open, read or write
// leaves a job that can never be complete, so it ends there.
bool caused_by_the_data(uint32_t number) {
  using runtime::ErrorNumber;
  return number == static_cast<uint32_t>(number_of(ErrorNumber::InputPastEndOfFile)) ||
         number == static_cast<uint32_t>(number_of(ErrorNumber::SubscriptOutOfRange));
}

runtime::BoxAnswer answer_on_stderr(const runtime::BoxRequest& box) {
  if (box.buttons == runtime::BoxButtons::Ok) {  // critical: the process ends
    std::string text = box.title;
    for (const auto& line : box.lines) text += ": " + line;
    say_error(report_subject, text);
    ::_exit(kChildFailed);
  }
  // The report's own message line, with its number and line in figures.
  uint32_t number = runtime::run_state.pending_error.load();
  uint32_t line = runtime::run_state.error_line.load();
  std::string text = box.lines.at(runtime::kReportMessageLine) + " (error " +
                     std::to_string(number) + ", line " + std::to_string(line) + ")";
  if (!caused_by_the_data(number)) {
    say_error(report_subject, text + "; nothing written");
    ::_exit(kChildFailed);
  }
  say_error(report_subject, text);
  ++reports;
  return runtime::BoxAnswer::Yes;
}

}  // namespace

void bind_job_reports(const std::string& subject) {
  report_subject = subject;
  reports = 0;
  runtime::bind_box_presenter(answer_on_stderr);
}

int reports_shown() {
  return reports;
}

}  // namespace batch
