#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# pip's route, offline: a throwaway venv over Debian's Python, the package
# built from a copy of the sources by `pip install --no-build-isolation`,
# then used from outside the source tree: its version, a sample network on
# the runtime's own drive C, a host path, and then the package's whole test
# suite on what pip installed.
#   pip_install_test.sh SOURCE_DIR PYTHON
set -euo pipefail
source_dir=$1
python=$2
scratch=$(mktemp -d)
unset PYTHONPATH
trap 'rm -rf "$scratch"' EXIT

# A copy, so that the build's folders (python/build, the egg-info) stay out
# of the tree under test.
mkdir "$scratch/src"
cp -r "$source_dir"/{CMakeLists.txt,LICENSE,cmake,runtime,tools,python} "$scratch/src/"
rm -rf "$scratch/src/python/build" "$scratch/src/python/"*.egg-info

"$python" -m venv --system-site-packages "$scratch/v"
"$scratch/v/bin/pip" install --quiet --no-build-isolation --no-index "$scratch/src/python"

expected_version=$(sed -n 's/^project(vantor VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
cd "$scratch"
"$scratch/v/bin/python" - "$expected_version" "$source_dir/app/networks/netfile5.def" <<'PY'
import sys
import korvid2

expected_version, host_file = sys.argv[1], sys.argv[2]
assert korvid2.__version__ == expected_version, (korvid2.__version__, expected_version)
assert "/v/lib/" in korvid2.__file__, korvid2.__file__
with korvid2.open(r"c:\temp\tvantor\netfile1.def") as net:
    assert list(net.fire(range(10, 101, 10))) == [55.0], net.fire(range(10, 101, 10))
with korvid2.open(host_file) as net:
    assert list(net.fire([100, 0, -40, 20, 25, 30, 15, 10, -10, -17.5])) == [212, 32, -40, 68, 77, 86, 59, 50, 14, 0.5]
print("korvid2", korvid2.__version__, "from", korvid2.__file__)
PY

PYTHONDONTWRITEBYTECODE=1 VANTOR_SOURCE_DIR=$source_dir "$scratch/v/bin/python" -m pytest -q -p no:cacheprovider "$source_dir/tests/python"
