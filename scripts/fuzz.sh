#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs them for fixed times: the
# network file reader's for the seconds given (default 30) on a copy of its
# seed corpus, then the ONNX reader's, the form resource reader's, the
# number conversions' and the DOS-name mapping's for 10 seconds each.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r tests/fuzz/corpus/. "$work/"
build/fuzz/tests/fuzz/def_reader_fuzzer -dict=tests/fuzz/def.dict -max_total_time="$seconds" -print_final_stats=1 "$work" 2>&1 | tail -n 15
onnx_work=$(mktemp -d) && trap 'rm -rf "$work" "$onnx_work"' EXIT && cp -r tests/fuzz/onnx_corpus/. "$onnx_work/"
build/fuzz/tests/fuzz/onnx_reader_fuzzer -dict=tests/fuzz/onnx.dict -max_total_time=10 -rss_limit_mb=1024 -malloc_limit_mb=64 -print_final_stats=1 "$onnx_work" 2>&1 | tail -n 15
# The platform's form resource reader and number conversions, 10 s each.
mkdir "$work/form" "$work/number"
build/fuzz/tests/fuzz/form_resource_fuzzer -dict=tests/fuzz/form.dict -max_len=4096 -max_total_time=10 -print_final_stats=1 "$work/form" tests/fuzz/form_corpus 2>&1 | tail -n 15
build/fuzz/tests/fuzz/number_conversion_fuzzer -max_len=300 -max_total_time=10 -print_final_stats=1 "$work/number" tests/fuzz/number_corpus 2>&1 | tail -n 15
# The DOS-name mapping, 10 s, new inputs beside its seeds.
mkdir "$work/names"
build/fuzz/tests/fuzz/dos_names_fuzzer -max_total_time=10 -print_final_stats=1 "$work/names" tests/fuzz/corpus_dos_names 2>&1 | tail -n 15
# The FANN reader, 10 s.
mkdir "$work/fann" && build/fuzz/tests/fuzz/fann_reader_fuzzer -dict=tests/fuzz/fann.dict -max_total_time=10 -print_final_stats=1 "$work/fann" tests/fuzz/fann_corpus 2>&1 | tail -n 15
