// SPDX-License-Identifier: GPL-2.0-or-later
// How a job's run-time errors reach the user without a window: each report
// is a line on standard error naming the file, the error and the line. A
// report the data caused is answered Yes, so the job goes on as it would in
// the window; any other ends the job (its passes run out and nothing of it
// is kept). Each thread reports for the job it runs.
#pragma once

#include <string>

namespace batch {

// What a job came to.
inline constexpr int kJobDone = 0;
inline constexpr int kJobReported = 1;  // done, after at least one report
inline constexpr int kJobFailed = 3;    // refused open/read/write: nothing kept
// Added to kJobDone or kJobReported: enciphering left characters out.
inline constexpr int kJobLossBit = 4;

// Binds the reports of the calling thread to `subject`, counting from 0;
// the first call also binds the presenter, for every thread.
void bind_job_reports(const std::string& subject);

// Reports shown on the calling thread since its binding.
int reports_shown();

// A report on the calling thread has ended its job, and said so.
bool report_ended_job();

}  // namespace batch
