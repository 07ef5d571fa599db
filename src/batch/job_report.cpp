// SPDX-License-Identifier: GPL-2.0-or-later
#include "batch/job_report.h"

#include <unistd.h>

#include <mutex>

#include "batch/messages.h"
#include "runtime/box.h"
#include "runtime/errors.h"
#include "runtime/job.h"

namespace batch {

namespace {

struct JobReports {
  std::string subject;
  int shown = 0;
  bool ended = false;
};

thread_local JobReports reports;

// Reports the data causes (a byte 26, a bad PIN index): Yes goes on and
// the output is what the window writes. A refused open, read or write
// leaves a job that can never be complete, so it ends there.
bool caused_by_the_data(uint32_t number) {
  using runtime::ErrorNumber;
  return number == static_cast<uint32_t>(number_of(ErrorNumber::InputPastEndOfFile)) ||
         number == static_cast<uint32_t>(number_of(ErrorNumber::SubscriptOutOfRange));
}

// Runs on the thread whose job raised the error.
runtime::BoxAnswer answer_on_stderr(const runtime::BoxRequest& box) {
  if (box.buttons == runtime::BoxButtons::Ok) {
    // Critical (out of memory, a division by zero): the process's own
    // state is in doubt, so the whole run ends; the unfinished outputs have
    // no name yet and none is given.
    std::string text = box.title;
    for (const auto& line : box.lines) text += ": " + line;
    say_error(reports.subject, text);
    ::_exit(kJobFailed);
  }
  // The report's own message line, with its number and line in figures.
  runtime::Job& job = runtime::current_job();
  uint32_t number = job.pending_error.load();
  uint32_t line = job.error_line.load();
  std::string text = box.lines.at(runtime::kReportMessageLine) + " (error " +
                     std::to_string(number) + ", line " + std::to_string(line) + ")";
  if (!caused_by_the_data(number)) {
    say_error(reports.subject, text + "; nothing written");
    // Outside any file's job (the key being cut) there is nothing to run out.
    if (&job == &runtime::process_job) ::_exit(kJobFailed);
    reports.ended = true;
    runtime::abandon_job(job);
    return runtime::BoxAnswer::Yes;
  }
  say_error(reports.subject, text);
  ++reports.shown;
  return runtime::BoxAnswer::Yes;
}

}  // namespace

void bind_job_reports(const std::string& subject) {
  static std::once_flag presenter;
  std::call_once(presenter, [] { runtime::bind_box_presenter(answer_on_stderr); });
  reports = JobReports{subject, 0, false};
}

int reports_shown() {
  return reports.shown;
}

bool report_ended_job() {
  return reports.ended;
}

}  // namespace batch
