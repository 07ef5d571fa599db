// SPDX-License-Identifier: GPL-2.0-or-later
// How a job's run-time errors reach the user without a window: each report
// is a line on standard error naming the file, the error and the line, and
// is answered Yes, so the job goes on as it would in the window.
#pragma once

#include <string>

namespace batch {

// Child exit statuses.
inline constexpr int kChildDone = 0;
inline constexpr int kChildReported = 1;  // done, after at least one report
inline constexpr int kChildFailed = 3;    // refused open/read/write: nothing kept
// Added to kChildDone or kChildReported: enciphering left characters out.
inline constexpr int kChildLossBit = 4;

// Binds the presenter; reports name `subject`.
void bind_job_reports(const std::string& subject);

// Reports shown since the binding.
int reports_shown();

}  // namespace batch
