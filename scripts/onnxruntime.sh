#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs ONNX Runtime's CPU build for Node (npm onnxruntime-node) into
# build/onnxruntime, where the tests and benchmarks that compare with it
# look for it; does nothing when it is already there. Prints the folder.
#
# --ignore-scripts: the package's post-install step fetches GPU extras from
# a host that need not be reachable; the CPU library and the Node binding
# are in the package itself.
#
#   scripts/onnxruntime.sh            install if missing, print the folder
#   ONNXRUNTIME_DIR=/x scripts/onnxruntime.sh   another folder
#
# Without node or npm it says so and exits 0, so that the tests that need
# ONNX Runtime skip with that reason instead of failing the run.
set -euo pipefail
cd "$(dirname "$0")/.."

version=1.30.0
dir=${ONNXRUNTIME_DIR:-$PWD/build/onnxruntime}
module=$dir/node_modules/onnxruntime-node

if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  echo "onnxruntime.sh: node and npm are needed for ONNX Runtime (Debian: nodejs npm); its tests will skip" >&2
  exit 0
fi

installed_version() {
  node -e "process.stdout.write(require('$module/package.json').version)" 2>/dev/null || true
}

if [ "$(installed_version)" != "$version" ]; then
  mkdir -p "$dir"
  echo "Installing onnxruntime-node@$version into $dir" >&2
  if ! npm install --prefix "$dir" --ignore-scripts --no-audit --no-fund --silent "onnxruntime-node@$version" >&2; then
    echo "onnxruntime.sh: npm could not install onnxruntime-node@$version; its tests will skip" >&2
    exit 0
  fi
fi

# The binding loads: the package is whole.
if ! node -e "require('$module')" >/dev/null 2>&1; then
  echo "onnxruntime.sh: $module does not load in node $(node --version); its tests will skip" >&2
  exit 0
fi
echo "$dir"
