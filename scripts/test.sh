#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds everything and runs every test: the
# normal build, a release build in which a warning is an error, the same
# tests under AddressSanitizer and UndefinedBehaviorSanitizer, the
# runtime's under ThreadSanitizer, the runtime cross-built for aarch64 with
# its kernels' tests under qemu-user, and a short fixed-time run of every
# fuzz target; then builds the Debian packages and checks and tries them.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
# ONNX Runtime for the tests that compare with it (they skip without it).
scripts/onnxruntime.sh >/dev/null

export QT_QPA_PLATFORM=offscreen
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))

echo "== normal build and tests"
cmake --preset default
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

# An optimised build warns of more than a debug one (GCC's -Wrestrict,
# -Warray-bounds, ... see through inlined code): the release build, with
# its benchmarks, must be as quiet.
echo "== release build with the benchmarks, warnings as errors"
cmake --preset release -DVANTOR_WARNINGS_AS_ERRORS=ON
cmake --build --preset release -j "$jobs"

# Of the long runs read through a small window (twenty seconds each under
# the sanitizers), eight run: the five that take every threaded path of the
# reader, the two whose short or long numbers first size its scratch, and
# the run on one line; the six left out differ from them only in a word
# and run in the normal build.
echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer (but six of the long runs)"
cmake --preset sanitize
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs"

# The malformed-file tables and the ONNX checker runs read one small file on
# one thread each; under ThreadSanitizer they cost minutes and find nothing.
# Of the long runs of numbers read through a small window (a minute each
# under it), five run: one neuron a line, a late comment, a late word, an
# early word and a text ending in the run take every threaded path of the
# reader; the nine left out differ from them only in their text.
echo "== runtime and tool tests under ThreadSanitizer (but the malformed-file tables, ONNX checker runs and most long runs)"
cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"

# The runtime library and its kernels' tests (under qemu-user) for aarch64:
# the build that has no x86 instruction sets.
echo "== the runtime cross-built for aarch64, its kernels' tests under emulation"
cmake --preset aarch64
cmake --build --preset aarch64 -j "$jobs"
ctest --preset aarch64 -j "$jobs"

echo "== every fuzz target, a fixed time each"
scripts/fuzz.sh "${FUZZ_SECONDS:-10}"

echo "== Debian packages: built, checked and tried"
scripts/packages.sh
