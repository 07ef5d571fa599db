#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds and runs the whole-job figures: encipher and decipher jobs on 4 MB
# and 64 MB of generated text beside tr, ccrypt and openssl, with medians,
# ratios to ccrypt and peak resident memory. Not part of the test suite.
#   bench/jobs_figures.sh [--rounds=N] [--sizes=4,64]
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build >/dev/null
cmake --build build -j2 --target jobs_figures >/dev/null
exec build/bench/jobs_figures "$@"
