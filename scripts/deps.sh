#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that building and running need, skipping
# those already installed:
#   scripts/deps.sh demo       what building and running the programs needs
#                              (the library, the tool, the demo, the Python
#                              module, also through pip in a venv)
#   scripts/deps.sh packages   that, plus what building and checking the
#                              Debian packages needs (scripts/packages.sh)
#   scripts/deps.sh cross      what the aarch64 cross build of the runtime
#                              needs (Debian's cross compiler, qemu-user, and
#                              the arm64 protobuf and GoogleTest through
#                              multiarch, which adds the arm64 architecture)
#   scripts/deps.sh            all of it, plus the test tool chain and the
#                              comma-decimal locale the tests use
# As root it runs apt-get itself, otherwise through sudo; where there is no
# sudo, or sudo will not let this user in, it prints the command to run as
# root and stops.
set -euo pipefail

demo_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev fonts-liberation
  python3-dev pybind11-dev python3-numpy
  python3-venv python3-pip python3-setuptools python3-wheel
  libonnx-dev libprotobuf-dev protobuf-compiler libfast-float-dev
)
packaging_packages=(
  debhelper dh-python help2man lintian desktop-file-utils appstream man-db
  xvfb xauth x11-utils xdotool
)
test_packages=(
  clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  openbox wmctrl
  libfann-dev libeigen3-dev libopenblas-dev
  python3-pytest python3-onnx ccache
  python3-dask python3-distributed python3-pandas graphviz
  locales
)

cross_packages=(
  g++-aarch64-linux-gnu qemu-user
  libprotobuf-dev:arm64 libgtest-dev:arm64
)

group=${1:-all}
packages=("${demo_packages[@]}")
case "$group" in
  demo) ;;
  packages) packages+=("${packaging_packages[@]}") ;;
  cross) packages=("${cross_packages[@]}") ;;
  all) packages+=("${packaging_packages[@]}" "${test_packages[@]}" "${cross_packages[@]}") ;;
  *) echo "usage: scripts/deps.sh [demo|packages|cross]" >&2; exit 2 ;;
esac
# The tests run ONNX Runtime through Node (scripts/onnxruntime.sh); a Node
# and npm installed another way are used as they are.
if [ "$group" = all ] && { ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; }; then
  packages+=(nodejs npm)
fi

# Says what to run as root ($2) after the reason ($1), and stops.
stop_for_root() {
  echo "$1 As root, run" >&2
  echo "  $2" >&2
  echo "and then this script again." >&2
  exit 1
}

# Sets sudo_cmd for commands that need root: nothing as root, sudo where
# it lets this user in (asking for the password on a terminal); otherwise
# says what to run as root ($1) and stops.
need_root() {
  sudo_cmd=()
  if [ "$(id -u)" -eq 0 ]; then return; fi
  command -v sudo >/dev/null 2>&1 || stop_for_root "This needs root, and there is no sudo here." "$1"
  if sudo -n true 2>/dev/null; then sudo_cmd=(sudo); return; fi
  [ -t 0 ] || stop_for_root "This needs root; sudo wants a password, and there is no terminal to ask for it on." "$1"
  echo "Installing packages needs root: sudo asks for your password." >&2
  sudo -v || stop_for_root "sudo refused (is $(id -un) in the sudoers file, or the group sudo?)." "$1"
  sudo_cmd=(sudo)
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  need_root "apt-get update && apt-get install --no-install-recommends ${missing[*]}"
  # Packages of another architecture (name:arm64) need it added first.
  for p in "${missing[@]}"; do
    if [[ $p == *:* ]] && ! dpkg --print-foreign-architectures | grep -qx "${p##*:}"; then
      "${sudo_cmd[@]}" dpkg --add-architecture "${p##*:}"
    fi
  done
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The tests read numbers under a comma-decimal locale; make one available.
if [ "$group" = all ] && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  need_root "echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen && locale-gen"
  "${sudo_cmd[@]}" sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
  "${sudo_cmd[@]}" locale-gen >/dev/null
fi
