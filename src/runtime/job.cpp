// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/job.h"

namespace runtime {

Job process_job;
thread_local constinit Job* bound_job = nullptr;

}  // namespace runtime
