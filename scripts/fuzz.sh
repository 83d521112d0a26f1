#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets (fuzz preset, clang) and runs every one of
# them for a fixed time on a copy of its seeds, one line of figures each.
# A fault stops that run only; the script then fails, having kept the
# input that shows it under build/fuzz/artifacts.
#   scripts/fuzz.sh [SECONDS]      seconds for each run (default 10)
# FUZZ_CORPUS_DIR=DIR keeps each run's corpus in DIR/NAME from one call to
# the next (scripts/fuzz-long.sh does); FUZZ_FORK=N runs N fuzzing
# processes for each target; FUZZ_TOGETHER=1 runs all the targets at the
# same time (one process each unless FUZZ_FORK says more), so that a long
# run over all of them takes SECONDS rather than SECONDS for each.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" >/dev/null
bin=build/fuzz/tests/fuzz
artifacts=$PWD/build/fuzz/artifacts
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tests/fuzz/large_def_seeds.sh "$work/large_def_seeds"

# One run a line: name, target, seed folder, libFuzzer options.
runs=(
  "def_reader        $bin/def_reader_fuzzer         tests/fuzz/corpus            -dict=tests/fuzz/def.dict"
  "def_reader_large  $bin/def_reader_fuzzer         $work/large_def_seeds        -dict=tests/fuzz/def.dict -max_len=300000"
  "batch_csv         $bin/batch_csv_fuzzer          tests/fuzz/csv_corpus        -dict=tests/fuzz/csv.dict"
  "onnx_reader       $bin/onnx_reader_fuzzer        tests/fuzz/onnx_corpus       -dict=tests/fuzz/onnx.dict -rss_limit_mb=1024 -malloc_limit_mb=64"
  "form_resource     $bin/form_resource_fuzzer      tests/fuzz/form_corpus       -dict=tests/fuzz/form.dict -max_len=4096"
  "number_conversion $bin/number_conversion_fuzzer  tests/fuzz/number_corpus     -max_len=300"
  "dos_names         $bin/dos_names_fuzzer          tests/fuzz/corpus_dos_names"
  "fann_reader       $bin/fann_reader_fuzzer        tests/fuzz/fann_corpus       -dict=tests/fuzz/fann.dict"
  "number_block      $bin/number_block_fuzzer       tests/fuzz/number_block_corpus -max_len=4096"
)

results=$work/results
mkdir -p "$results"
# Writes the run's line of figures to $results/NAME, with FAULT in it when
# the target stopped on a fault.
fuzz_one() {
  local name=$1 target=$2 seeds=$3
  shift 3
  local corpus=$work/corpus/$name
  if [ -n "${FUZZ_CORPUS_DIR:-}" ]; then corpus=$FUZZ_CORPUS_DIR/$name; fi
  mkdir -p "$corpus" "$artifacts"
  cp -r "$seeds/." "$corpus/"
  local options=("$@" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts/$name-")
  if [ -n "${FUZZ_FORK:-}" ]; then options+=(-fork="$FUZZ_FORK"); fi
  local log=$work/$name.log
  if "$target" "${options[@]}" "$corpus" >"$log" 2>&1; then
    local runs edges
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    edges=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
    printf 'fuzz %-17s %9s runs in %ss, %s edges, %s inputs in the corpus\n' \
      "$name" "${runs:-?}" "$seconds" "${edges:-?}" "$(find "$corpus" -type f | wc -l)" \
      >"$results/$name"
  else
    { tail -n 60 "$log"; echo "fuzz $name: FAULT; the input is kept in $artifacts/"; } >"$results/$name"
  fi
}

for run in "${runs[@]}"; do
  read -r -a fields <<<"$run"
  if [ "${FUZZ_TOGETHER:-0}" = 1 ]; then
    fuzz_one "${fields[@]}" &
  else
    fuzz_one "${fields[@]}"
    cat "$results/${fields[0]}"
  fi
done
if [ "${FUZZ_TOGETHER:-0}" = 1 ]; then
  wait
  cat "$results"/*
fi
! grep -q 'FAULT;' "$results"/*
