#!/usr/bin/env bash
# Installs what is missing, builds the demo and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
cmake --preset default
cmake --build --preset default -j "$jobs" --target vantordemo

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset): start the demo from a desktop session," >&2
  echo "or run it under a virtual display: xvfb-run -a build/default/app/vantordemo" >&2
  exit 1
fi
exec build/default/app/vantordemo
