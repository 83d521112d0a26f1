#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes seeds for the .def reader that are large enough to reach its
# parallel number reading (over 65536 numbers in one run, more than one
# block of them when read in small blocks) and stay under the 300000 bytes that
# scripts/fuzz.sh gives the reader with -max_len=300000.
# Made here rather than kept in the tree, since they are big and regular.
#   tests/fuzz/large_def_seeds.sh DIR
set -euo pipefail
dir=$1
mkdir -p "$dir"

# A network of 101 inputs and 880 relu neurons: 88880 weights (some
# 285 KB), one row a line, as short numbers of every form; then one linear
# output.
#   $1 line end, $2 a comment line between rows or "", $3 the number at
#   position $4 (a fault inside the parallel block), or "".
write_network() {
  awk -v eol="$1" -v comment="$2" -v odd="$3" -v at="${4:-0}" -v neurons=880 'BEGIN {
    split("1 -1 .5 2 0 -3 4e-1 7 1e-400 -0 9 .25", forms, " ")
    printf "KORVID2-DEF 1%sinputs 101%slayer %d relu%s weights%s", eol, eol, neurons, eol, eol
    n = 0
    for (row = 0; row < neurons; row++) {
      if (comment != "" && row % 50 == 0) printf "%s%s", comment, eol
      for (j = 0; j < 101; j++) {
        word = forms[(row * 7 + j) % 12 + 1]
        if (n == at && odd != "") word = odd
        printf "%s%s", (j ? " " : "  "), word
        n++
      }
      printf "%s", eol
    }
    printf " biases"
    for (i = 0; i < neurons; i++) printf " %s", forms[i % 12 + 1]
    printf "%slayer 1 linear%s weights", eol, eol
    for (i = 0; i < neurons; i++) printf " %s", forms[(i + 3) % 12 + 1]
    printf "%s biases 0%send%s", eol, eol, eol
  }'
}

write_network "\n" "" "" > "$dir/wide_lf.def"
write_network "\r\n" "# row comment" "" > "$dir/wide_crlf_comments.def"
write_network "\n" "" "x" 50000 > "$dir/wide_bad_number.def"
write_network "\n" "" "1e999" 85000 > "$dir/wide_not_finite_late.def"
