#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what building and running the programs needs (nothing for the
# tests), builds everything the README uses after it in a release build
# without tests (the runtime library, the korvid2 tool, the demo and the
# Python module, in build/dist) and starts the demo where there is a
# display.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh demo
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
cmake --preset dist
cmake --build --preset dist -j "$jobs"

# Without a display (a server, a container, ssh without -X) the build is
# all there is; say how to see the window anyway.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Built in build/dist. No display found (DISPLAY and WAYLAND_DISPLAY are unset): start the demo" >&2
  echo "from a desktop session, or under a virtual display:" >&2
  if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "  apt-get install xvfb xauth      # as root: xvfb-run is not installed" >&2
  fi
  echo "  xvfb-run -a build/dist/app/vantordemo" >&2
  exit 1
fi
exec build/dist/app/vantordemo
