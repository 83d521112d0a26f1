#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every fuzz target long: SECONDS each (default 1800), on as many
# processes as FUZZ_FORK says (default half the cores), keeping the corpora
# in build/fuzz/corpora so that each long run goes on from the last.
#   scripts/fuzz-long.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
export FUZZ_CORPUS_DIR=${FUZZ_CORPUS_DIR:-$PWD/build/fuzz/corpora}
export FUZZ_FORK=${FUZZ_FORK:-$(( $(nproc) > 1 ? $(nproc) / 2 : 1 ))}
exec scripts/fuzz.sh "${1:-1800}"
