#!/usr/bin/env bash
# The sources as someone builds them on a machine without dpkg-dev (no dpkg-architecture on
# PATH): with -DGNSS_BUILD_SIM=OFF they configure, tests on as well, and `cmake --install`
# puts the program, its manual page and its copyright file in place.
# usage: without_simulator_or_dpkg.sh SOURCE_DIR WORK_DIR CMAKE CXX
set -u
source=$1 work=$2 cmake=$3 cxx=$4
rm -rf "$work"
mkdir -p "$work/bin"
# Only the tools a build runs, found where they are now (bash, sed, grep and date for
# scripts/version).
for tool in make gzip sh as ld cat bash sed grep date; do
  found=$(command -v "$tool") || { echo "no $tool on PATH"; exit 1; }
  ln -s "$found" "$work/bin/$tool"
done
export PATH=$work/bin
fail=0
# configure NAME TESTING: a fresh build tree without the simulator.
configure() {
  "$cmake" -S "$source" -B "$work/$1" -DCMAKE_CXX_COMPILER="$cxx" -DGNSS_BOARD=sim \
    -DGNSS_BUILD_SIM=OFF -DBUILD_TESTING="$2" >"$work/$1.log" 2>&1 ||
    { echo "configure with BUILD_TESTING=$2 failed:"; cat "$work/$1.log"; exit 1; }
}
configure with-tests ON
configure install OFF
"$cmake" --build "$work/install" -j 4 >"$work/build.log" 2>&1 ||
  { echo "build failed:"; cat "$work/build.log"; exit 1; }
"$cmake" --install "$work/install" --prefix "$work/root" >"$work/install.log" 2>&1 ||
  { echo "install failed:"; cat "$work/install.log"; exit 1; }
for file in bin/gnss-console share/man/man1/gnss-console.1.gz \
            share/doc/gnss-console-sim/copyright share/doc/gnss-console-sim/changelog.gz; do
  [ -s "$work/root/$file" ] || { echo "not installed: $file"; fail=1; }
done
[ ! -e "$work/root/share/doc/gnss-sim" ] || { echo "the simulator's files installed without it"; fail=1; }
[ "$fail" -eq 0 ] && rm -rf "$work"
exit $fail
