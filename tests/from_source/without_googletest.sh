#!/usr/bin/env bash
# The sources as a Pi user builds them with only cmake, g++ and make installed: a plain
# configure of the pi board finds no GoogleTest, builds and installs the program, and says in
# one line that the tests are left out and what to install for them; -DBUILD_TESTING=ON fails
# and says why; once GoogleTest is there, the same build folder has its tests again.
# GoogleTest is hidden by re-rooting every package, header and library search in an empty folder.
# usage: without_googletest.sh SOURCE_DIR WORK_DIR CMAKE CXX VERSION
set -u
source=$1 work=$2 cmake=$3 cxx=$4 version=$5
rm -rf "$work"
mkdir -p "$work/empty"
hidden=(-DCMAKE_FIND_ROOT_PATH="$work/empty" -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY
        -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY)
fail=0
# run LOG COMMAND...: COMMAND's output in $work/LOG, shown when it fails.
run() {
  local log=$work/$1
  shift
  "$@" >"$log" 2>&1 || { echo "failed: $*"; cat "$log"; exit 1; }
}

run plain.log "$cmake" -S "$source" -B "$work/plain" -DCMAKE_CXX_COMPILER="$cxx" -DGNSS_BOARD=pi "${hidden[@]}"
said=$(grep -e GoogleTest -e GTest "$work/plain.log")
[ "$(wc -l <<<"$said")" -eq 1 ] && [[ $said == *"Tests left out"*"libgtest-dev libgmock-dev"* ]] ||
  { echo "not one line saying the tests are left out and what to install:"; cat "$work/plain.log"; fail=1; }
[ ! -e "$work/plain/tests" ] || { echo "tests configured without GoogleTest"; fail=1; }
run build.log "$cmake" --build "$work/plain" -j 4
run install.log "$cmake" --install "$work/plain" --prefix "$work/root"
# The Pi build's version line names the version alone.
[ "$("$work/root/bin/gnss-console" --version)" = "gnss-console $version" ] ||
  { echo "gnss-console --version: '$("$work/root/bin/gnss-console" --version)'"; fail=1; }
# The installed manual pages: filled in, dated as the changelog's newest entry.
# Its day as written ("Fri, 25 Dec 2026 01:00:00 +0000": 25 Dec 2026), whatever the offset.
released=$(sed -n 's/^ -- .*  //p' "$source/cmake/debian/changelog.in" | head -1 | cut -d' ' -f2-4)
date=$(date -u -d "$released" +%F) || { echo "no date in the changelog's newest entry"; exit 1; }
for page in gnss-console gnss-sim; do
  text=$(gzip -dc "$work/root/share/man/man1/$page.1.gz") || { echo "no $page.1.gz installed"; fail=1; continue; }
  th=$(grep '^\.TH ' <<<"$text")
  [[ $th == ".TH ${page^^} 1 $date \"gnss-console $version\" "* ]] || { echo "$page.1: $th"; fail=1; }
  ! grep -n '@[A-Z_]*@' <<<"$text" || { echo "$page.1: a placeholder left"; fail=1; }
done

"$cmake" -S "$source" -B "$work/asked" -DCMAKE_CXX_COMPILER="$cxx" -DGNSS_BOARD=pi -DBUILD_TESTING=ON \
  "${hidden[@]}" >"$work/asked.log" 2>&1 && { echo "-DBUILD_TESTING=ON configured without GoogleTest"; fail=1; }
grep -q 'BUILD_TESTING is ON, but GoogleTest is not installed' "$work/asked.log" &&
  tr '\n' ' ' <"$work/asked.log" | grep -q 'libgtest-dev libgmock-dev' ||
  { echo "-DBUILD_TESTING=ON without GoogleTest does not say what is missing:"; cat "$work/asked.log"; fail=1; }

# GoogleTest installed afterwards (the searches no longer re-rooted): the tests are there.
run found.log "$cmake" -S "$source" -B "$work/plain" -UCMAKE_FIND_ROOT_PATH -UCMAKE_FIND_ROOT_PATH_MODE_PACKAGE \
  -UCMAKE_FIND_ROOT_PATH_MODE_INCLUDE -UCMAKE_FIND_ROOT_PATH_MODE_LIBRARY
[ -e "$work/plain/tests/CTestTestfile.cmake" ] && ! grep -q 'Tests left out' "$work/found.log" ||
  { echo "the tests stay left out with GoogleTest found:"; cat "$work/found.log"; fail=1; }
[ "$fail" -eq 0 ] && rm -rf "$work"
exit $fail
