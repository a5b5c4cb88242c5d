#!/usr/bin/env bash
# Configures the sources with -DGNSS_BUILD_SIM=OFF and tests on, as if dpkg-architecture
# were missing, builds the program and installs it: the program, its manual page and its
# copyright file must be in place.
# usage: without_simulator_or_dpkg.sh SOURCE_DIR WORK_DIR CXX
set -u
source=$1 work=$2 cxx=$3
rm -rf "$work"
mkdir -p "$work"
fail=0
if ! cmake -S "$source" -B "$work/build" -DCMAKE_CXX_COMPILER="$cxx" -DGNSS_BOARD=sim \
     -DGNSS_BUILD_SIM=OFF -DBUILD_TESTING=ON -DGNSS_DPKG_ARCHITECTURE="$work/no-dpkg-architecture" \
     >"$work/configure.log" 2>&1; then
  echo "configure failed:"; cat "$work/configure.log"; exit 1
fi
grep -q 'cpack -G DEB does not' "$work/configure.log" ||
  { echo "configure did not say that no Debian package can be made:"; cat "$work/configure.log"; fail=1; }
if ! cmake --build "$work/build" -j 4 --target gnss-console gnss_man gnss_changelog >"$work/build.log" 2>&1; then
  echo "build failed:"; cat "$work/build.log"; exit 1
fi
cmake --install "$work/build" --prefix "$work/root" >"$work/install.log" 2>&1 ||
  { echo "install failed:"; cat "$work/install.log"; exit 1; }
for file in bin/gnss-console share/man/man1/gnss-console.1.gz \
            share/doc/gnss-console-sim/copyright share/doc/gnss-console-sim/changelog.gz; do
  [ -s "$work/root/$file" ] || { echo "not installed: $file"; fail=1; }
done
[ ! -e "$work/root/share/doc/gnss-sim" ] || { echo "the simulator's files installed without it"; fail=1; }
[ "$fail" -eq 0 ] && rm -rf "$work"
exit $fail
