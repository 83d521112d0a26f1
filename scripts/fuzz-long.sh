#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every fuzz target long: SECONDS each (default 1800), all targets at
# the same time, one process each (FUZZ_FORK=N for more), keeping the
# corpora in build/fuzz/corpora so that each long run goes on from the
# last. docs/fuzzing.md keeps the figures of the long runs.
#   scripts/fuzz-long.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
export FUZZ_CORPUS_DIR=${FUZZ_CORPUS_DIR:-$PWD/build/fuzz/corpora}
export FUZZ_TOGETHER=${FUZZ_TOGETHER:-1}
exec scripts/fuzz.sh "${1:-1800}"
