#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Renders the demo's icon (app/icons/org.vantor.Demo.svg) to the PNG sizes
# that are installed and built into the program. Run it after changing the
# SVG and commit the PNGs with it (needs librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../app/icons"
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" org.vantor.Demo.svg --output "org.vantor.Demo-$size.png"
done
