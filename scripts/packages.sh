#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages from a copy of the source tree
# (dpkg-buildpackage -us -uc -b) into build/packages, checks them
# (lintian, the files each holds, the desktop entry and the AppStream
# metainfo, that apt could install them), then unpacks them into a scratch
# root and tries them there: the korvid2 tool, its manual pages, a C
# program built with pkg-config, the Python module and the demo's window
# (under Xvfb, with its icon).
#
#   scripts/packages.sh              build, check and try
#   scripts/packages.sh --no-build   check and try the packages built before
#   scripts/packages.sh --apt        also install them for real with apt-get
#                                    (as root, on a machine to spare)
#   scripts/packages.sh --twice      also build them a second time, in
#                                    another directory, and check that the
#                                    two builds give the same files
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
out=$source_dir/build/packages
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
build=yes
use_apt=no
twice=no
for option in "$@"; do
  case "$option" in
    --no-build) build=no ;;
    --apt) use_apt=yes ;;
    --twice) twice=yes ;;
    *) echo "usage: scripts/packages.sh [--no-build] [--apt] [--twice]" >&2; exit 2 ;;
  esac
done

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
step() { echo "== $*"; }

# --- build ------------------------------------------------------------------
scripts/deps.sh packages
version=$(dpkg-parsechangelog -S Version)
# Builds the packages from a copy of the tree in directory $1 and moves
# them to $2.
build_packages() {
  local tree=$1/vantor-$version
  rm -rf "$1"
  mkdir -p "$tree" "$2"
  # The files git knows of (committed or not), without the build trees.
  git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf - | tar -xf - -C "$tree"
  (cd "$tree" && DEB_BUILD_OPTIONS="parallel=$jobs noautodbgsym" dpkg-buildpackage -us -uc -b >"$2/build.log" 2>&1) ||
    { tail -n 40 "$2/build.log" >&2; echo "dpkg-buildpackage failed; the log is $2/build.log" >&2; exit 1; }
  mv "$1"/*.deb "$1"/*.changes "$1"/*.buildinfo "$2/"
  rm -rf "$1"
}

if [ "$build" = yes ]; then
  step "building the packages in build/packages"
  rm -rf "$out"
  build_packages "$out/src" "$out"
fi
if [ "$twice" = yes ]; then
  step "building them again elsewhere"
  build_packages "$out/again/src/elsewhere" "$out/again"
  for file in "$out"/*.deb; do
    cmp -s "$file" "$out/again/$(basename "$file")" || fail "$(basename "$file") differs between two builds"
  done
  echo "  $(find "$out/again" -name '*.deb' | wc -l) packages compared"
  rm -rf "$out/again"
fi
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
ls -l "$out"/*.deb

deb() { echo "$out/${1}_${version}_${arch}.deb"; }
packages=(libkorvid2-0 libkorvid2-dev korvid2-tools vantor-demo python3-korvid2)
for p in "${packages[@]}"; do
  [ -f "$(deb "$p")" ] || fail "no package $p"
done

# --- lintian ----------------------------------------------------------------
step "lintian"
lintian_status=0
lintian --fail-on error --info --display-level ">=pedantic" "$out"/*.changes >"$out/lintian.txt" 2>&1 ||
  lintian_status=$?
for level in E W I P; do
  echo "  $level: $(grep -c "^$level: " "$out/lintian.txt" || true)"
done
grep -E '^[EW]: ' "$out/lintian.txt" >&2 || true
# It fails for errors and when it cannot run at all (both with status 2).
if grep -q '^E: ' "$out/lintian.txt"; then
  fail "lintian reports errors (all of it in $out/lintian.txt)"
elif [ "$lintian_status" -ne 0 ]; then
  tail -n 20 "$out/lintian.txt" >&2
  fail "lintian did not run to the end ($lintian_status)"
fi

# --- contents ---------------------------------------------------------------
step "contents"
# Each package must hold these paths (patterns for grep -x on dpkg -c's
# names) ...
declare -A expected=(
  [libkorvid2-0]="./usr/lib/$multiarch/libkorvid2\.so\.0 ./usr/lib/$multiarch/libkorvid2\.so\.0\.0\.0
                  ./usr/share/korvid2/drive_c/temp/tvantor/netfile[1-4]\.def
                  ./usr/share/korvid2/drive_c/temp/tvantor/netfile9\.onnx
                  ./usr/share/korvid2/drive_c/temp/tvantor/netfile10\.net
                  ./usr/share/doc/libkorvid2-0/copyright"
  [libkorvid2-dev]="./usr/include/korvid2\.h ./usr/lib/$multiarch/libkorvid2\.so
                    ./usr/lib/$multiarch/pkgconfig/korvid2\.pc ./usr/lib/$multiarch/cmake/Korvid2/Korvid2Config\.cmake
                    ./usr/share/man/man3/korvid2\.3\.gz"
  [korvid2-tools]="./usr/bin/korvid2 ./usr/share/man/man1/korvid2\.1\.gz"
  [vantor-demo]="./usr/bin/vantordemo ./usr/lib/vantor/vantordemo ./usr/lib/vantor/netfile[5-8]\.def
                 ./usr/share/vantor/netfile[5-8]\.def ./usr/share/applications/org\.vantor\.Demo\.desktop
                 ./usr/share/metainfo/org\.vantor\.Demo\.metainfo\.xml
                 ./usr/share/icons/hicolor/scalable/apps/org\.vantor\.Demo\.svg
                 ./usr/share/icons/hicolor/(16x16|22x22|24x24|32x32|48x48|64x64|128x128|256x256)/apps/org\.vantor\.Demo\.png
                 ./usr/share/man/man1/vantordemo\.1\.gz"
  [python3-korvid2]="./usr/lib/python3/dist-packages/korvid2/__init__\.py
                     ./usr/lib/python3/dist-packages/korvid2/_korvid2\.cpython-3.+-$multiarch\.so
                     ./usr/lib/python3/dist-packages/korvid2/_korvid2\.pyi
                     ./usr/lib/python3/dist-packages/korvid2/_version\.py
                     ./usr/lib/python3/dist-packages/korvid2/py\.typed"
)
# ... and no package may hold these.
forbidden='^\./usr/share/doc/vantor/|^\./usr/local/|/build/|\.a$'
for p in "${packages[@]}"; do
  names=$(dpkg-deb -c "$(deb "$p")" | awk '{print $6}')
  for pattern in ${expected[$p]}; do
    count=$(grep -Ecx "$pattern" <<<"$names" || true)
    # A pattern with a choice or a range stands for several files.
    want=1
    [[ $pattern =~ \[([0-9])-([0-9])\] ]] && want=$((BASH_REMATCH[2] - BASH_REMATCH[1] + 1))
    [[ $pattern =~ \(([^\)]*)\) ]] && want=$(($(tr -cd '|' <<<"${BASH_REMATCH[1]}" | wc -c) + 1))
    [ "$count" -eq "$want" ] || fail "$p holds $count of $want files $pattern"
  done
  if grep -E "$forbidden" <<<"$names"; then fail "$p holds files it should not (above)"; fi
done

# --- versions the dependants are given ------------------------------------------
step "symbol versions"
# Every minimum version in the library's symbols, and so in what programs
# built against it depend on, must be this version or an earlier one: a
# later one names a package that was never made, which apt cannot install.
minimums=$(dpkg-deb --ctrl-tarfile "$(deb libkorvid2-0)" | tar -xOf - ./symbols | awk '/^ / {print $NF}' | sort -u)
[ -n "$minimums" ] || fail "libkorvid2-0 carries no symbols file"
for minimum in $minimums; do
  dpkg --compare-versions "$minimum" le "$version" || fail "libkorvid2-0's symbols ask for $minimum, beyond $version"
done
for p in "${packages[@]}"; do
  for wanted in $(dpkg-deb -f "$(deb "$p")" Depends | grep -oE 'libkorvid2-0 \(>= [^)]+\)' | sed -E 's/.*>= ([^)]+)\)/\1/'); do
    dpkg --compare-versions "$wanted" le "$version" || fail "$p depends on libkorvid2-0 $wanted, beyond $version"
  done
done
echo "  symbols ask for $(tr '\n' ' ' <<<"$minimums")(the package is $version)"

# --- desktop entry and metainfo ------------------------------------------------
step "desktop entry and AppStream metainfo"
root=$out/root
rm -rf "$root"
mkdir -p "$root"
for p in "${packages[@]}"; do dpkg-deb -x "$(deb "$p")" "$root"; done
desktop-file-validate "$root/usr/share/applications/org.vantor.Demo.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --explain "$root/usr/share/metainfo/org.vantor.Demo.metainfo.xml" ||
  fail "appstreamcli validate"

# --- programs without a run path, dependencies apt can meet ---------------------
step "run paths and dependencies"
for file in "$root/usr/bin/korvid2" "$root/usr/lib/vantor/vantordemo" "$root"/usr/lib/python3/dist-packages/korvid2/*.so; do
  if readelf -d "$file" | grep -Eq 'R(UN)?PATH'; then fail "$file has a run path"; fi
done
# The tool takes the runtime from libkorvid2.so.0 (its private node), not a copy of its own.
nm -D --undefined-only "$root/usr/bin/korvid2" | grep -c '@KORVID2_PRIVATE' >/dev/null ||
  fail "korvid2 does not take the runtime from libkorvid2.so.0"
if [ "$(id -u)" -eq 0 ]; then
  apt-get install --simulate --no-install-recommends "$out"/*.deb >"$out/apt-simulate.txt" 2>&1 ||
    { cat "$out/apt-simulate.txt" >&2; fail "apt-get could not install the packages"; }
fi

# --- try them -----------------------------------------------------------------
step "trying the unpacked packages"
if [ "$use_apt" = yes ]; then
  apt-get install -y "$out"/*.deb >/dev/null
  prefix=/usr
  run_env=()
else
  prefix=$root/usr
  run_env=(LD_LIBRARY_PATH="$prefix/lib/$multiarch" PYTHONPATH="$prefix/lib/python3/dist-packages")
fi
unset KORVID2_DRIVE_C
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The tool on the runtime's drive C and on the demo's networks.
mean=$(env "${run_env[@]}" "$prefix/bin/korvid2" run 'c:\temp\tvantor\netfile1.def' 10 20 30 40 50 60 70 80 90 100) ||
  fail "korvid2 run on drive C"
[ "$mean" = 55 ] || fail "korvid2 run gave '$mean', not 55"
max=$(env "${run_env[@]}" "$prefix/bin/korvid2" run "$prefix/lib/vantor/netfile6.def" 3 -1 4 1 -5 9 2 -6 5 3) ||
  fail "korvid2 run on netfile6.def beside the demo"
[ "$max" = 9 ] || fail "netfile6.def gave '$max', not 9"
diabetes=(59 2 32.1 101 157 93.2 38 4 4.8598 87)
for sample in 'netfile9.onnx 209.36128762474019' 'netfile10.net 213.95317291135046'; do
  read -r file want <<<"$sample"
  got=$(env "${run_env[@]}" "$prefix/bin/korvid2" run "c:\\temp\\tvantor\\$file" "${diabetes[@]}") || fail "korvid2 run on $file"
  [ "$got" = "$want" ] || fail "$file gave '$got', not $want"
done

# Manual pages.
for page in man1/korvid2.1 man1/vantordemo.1 man3/korvid2.3; do
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/share/man/$page.gz" 2>"$work/man.err") ||
    fail "man -l $page"
  [ -s "$work/man.err" ] && { cat "$work/man.err" >&2; fail "man reports problems in $page"; }
  grep -q '^NAME' <<<"$text" || fail "$page has no NAME section"
done

# A C program, built with nothing but what pkg-config says.
cat >"$work/mean.c" <<'EOF'
#include <korvid2.h>
#include <stdio.h>

int main(void) {
    int16_t net, n_in, n_out;
    double in[KORVID2_SLOTS] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, out[KORVID2_SLOTS];
    int16_t code = OPENNET("c:\\temp\\tvantor\\netfile1.def", &net, &n_in, &n_out);
    if (code != 0) {
        printf("%s\n", korvid2_message(code));
        return 1;
    }
    if (FIRENET(&net, in, out) == 0) printf("%g\n", out[0]);
    return CLOSENET(&net) != 0;
}
EOF
if [ "$use_apt" = yes ]; then pc_env=(); else
  pc_env=(PKG_CONFIG_SYSROOT_DIR="$root" PKG_CONFIG_LIBDIR="$prefix/lib/$multiarch/pkgconfig")
fi
flags=$(env "${pc_env[@]}" pkg-config --cflags --libs korvid2) || fail "pkg-config korvid2"
# shellcheck disable=SC2086
cc -Wall -Wextra -Werror -o "$work/mean" "$work/mean.c" $flags || fail "the C program does not build with: $flags"
[ "$(env "${run_env[@]}" "$work/mean")" = 5.5 ] || fail "the C program did not print 5.5"

# The Python module, through Debian's python3.
py=$(cd "$work" && env "${run_env[@]}" /usr/bin/python3 -c '
import numpy as np, korvid2
with korvid2.open(r"c:\temp\tvantor\netfile1.def") as net:
    print(net.fire(np.arange(1, 11))[0], net.fire(np.ones((1000, 10))).sum())
try:
    korvid2.open("/no/such.def")
except korvid2.Error as error:
    print(error.code, error.message)
') || fail "the Python module"
[ "$py" = $'5.5 1000.0\n-4 file not found' ] || fail "the Python module printed: $py"
echo "  korvid2, man, a C program through pkg-config and the Python module work"

# The demo from its desktop entry: the command its Exec line names starts,
# shows its window with the icon, and offers the networks beside it.
exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/org.vantor.Demo.desktop")
[ -x "$prefix/bin/$exec_line" ] || fail "the desktop entry runs '$exec_line', which is not in $prefix/bin"
if command -v xvfb-run >/dev/null && command -v xprop >/dev/null && command -v xdotool >/dev/null; then
  cat >"$work/window.sh" <<'EOF'
"$@" &
demo=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name 'Demo Using TVantor Component' | head -n 1)
if [ -n "$window" ]; then
  xprop -id "$window" _NET_WM_ICON | head -c 200
  echo
  xprop -id "$window" WM_CLASS
fi
kill "$demo" 2>/dev/null
wait "$demo" 2>/dev/null
exit 0
EOF
  # On the X display, whatever Qt platform the caller's environment names
  # (scripts/test.sh sets offscreen for the tests).
  shown=$(env -u QT_QPA_PLATFORM "${run_env[@]}" xvfb-run -a bash "$work/window.sh" "$prefix/bin/vantordemo" \
    2>"$work/demo.err") || true
  if grep -q '_NET_WM_ICON(CARDINAL) = ' <<<"$shown"; then
    echo "  the demo's window: $(grep WM_CLASS <<<"$shown"), with an icon"
  else
    cat "$work/demo.err" >&2
    fail "the demo's window has no icon (_NET_WM_ICON): $shown"
  fi
else
  echo "  (no xvfb-run, xprop or xdotool: the demo's window is not tried)"
fi

echo
du -k "$out"/*.deb | awk '{printf "  %6d KiB  %s\n", $1, $2}' | sed "s|$out/||"
if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "packages built and checked in build/packages"
