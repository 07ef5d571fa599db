// SPDX-License-Identifier: GPL-2.0-or-later
// varnoke-batch: the window's jobs from scripts, on many files at once.
#pragma once

namespace batch {

// The whole program; returns its exit status.
int run_batch(int argc, const char* const* argv);

}  // namespace batch
