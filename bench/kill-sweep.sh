#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The kill tests at every step, where scripts/test runs a sample of the steps: a growing batch of
# 200 files killed at each of its system calls, through the inserted blocks and the copy.
# Usage: bench/kill-sweep.sh [build folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build=$(realpath "${1:-$root/build}")
QUARN_KILL_SWEEP=1 "$build/tests/test_store" --gtest_filter='Shift.AKillAtEveryStep*'
