#!/usr/bin/env bash
# The two ways of building the README offers, in one source tree: a plain `cmake -B build` and
# `cmake --preset sim`. Neither build has a folder of its own in a folder a preset or the other
# build uses, both install the same files, and where the Debian tools are there both make the
# same packages.
# usage: plain_build_beside_preset.sh SOURCE_DIR WORK_DIR CMAKE CPACK CXX
set -u
source=$1 work=$2 cmake=$3 cpack=$4 cxx=$5
rm -rf "$work"
mkdir -p "$work/src"
# The sources without their build folders: the builds here land in build/ of a copy.
tar -C "$source" --exclude=./build --exclude=./.git -cf - . | tar -C "$work/src" -xf - ||
  { echo "cannot copy the sources"; exit 1; }
cd "$work/src" || exit 1
fail=0
# run LOG COMMAND...: COMMAND's output in $work/LOG, shown when it fails.
run() {
  local log=$work/$1
  shift
  "$@" >"$log" 2>&1 || { echo "failed: $*"; cat "$log"; exit 1; }
}

run plain-configure.log "$cmake" -B build -DCMAKE_CXX_COMPILER="$cxx" -DBUILD_TESTING=OFF
# The plain build's folders (one cmake_install.cmake each) against the presets' build folders.
plain_dirs=$(find build -name cmake_install.cmake -printf '%h\n' | sort)
preset_dirs=$(sed -n 's|.*"binaryDir": *"${sourceDir}/\([^"]*\)".*|\1|p' CMakePresets.json | sort)
[ -n "$preset_dirs" ] || { echo "no binaryDir read from CMakePresets.json"; exit 1; }
shared=$(comm -12 <(echo "$plain_dirs") <(echo "$preset_dirs"))
[ -z "$shared" ] || { echo "the plain build and a preset share:" $shared; fail=1; }

rm -rf build

# In the order that shows a shared folder: the preset built first, then the plain build over it.
run preset-configure.log "$cmake" --preset sim -DCMAKE_CXX_COMPILER="$cxx" -DBUILD_TESTING=OFF
run preset-build.log "$cmake" --build build/sim -j 4
run plain-configure-2.log "$cmake" -B build -DCMAKE_CXX_COMPILER="$cxx" -DBUILD_TESTING=OFF
run plain-build.log "$cmake" --build build -j 4
for tree in build/sim build; do
  name=${tree//\//-}
  run "$name-install.log" "$cmake" --install "$tree" --prefix "$work/root-$name"
  (cd "$work/root-$name" && find . -type f | sort) >"$work/$name.files"
done
for file in ./bin/gnss-console ./bin/gnss-sim ./share/man/man1/gnss-console.1.gz \
            ./share/man/man1/gnss-sim.1.gz; do
  grep -qxF "$file" "$work/build-sim.files" || { echo "build/sim did not install $file"; fail=1; }
done
diff "$work/build-sim.files" "$work/build.files" ||
  { echo "build/sim and build installed different files"; fail=1; }

if command -v dpkg-architecture >/dev/null; then
  for tree in build/sim build; do
    name=${tree//\//-}
    (cd "$tree" && run "$name-cpack.log" "$cpack" -G DEB)
    for deb in "$tree"/*.deb; do
      echo "$(basename "$deb")"
      dpkg-deb -c "$deb" | awk '{print "  " $6}'
    done >"$work/$name.debs"
  done
  for package in gnss-console-sim:./usr/bin/gnss-console gnss-sim:./usr/bin/gnss-sim; do
    awk -v deb="${package%%:*}_" -v file="  ${package#*:}" \
      'index($0, deb) == 1 { in_deb = 1; next } /^[^ ]/ { in_deb = 0 } in_deb && $0 == file { found = 1 }
       END { exit !found }' "$work/build-sim.debs" ||
      { echo "build/sim's ${package%%:*} package lacks ${package#*:}"; fail=1; }
  done
  diff "$work/build-sim.debs" "$work/build.debs" ||
    { echo "build/sim and build made different packages"; fail=1; }
else
  echo "no dpkg-architecture (dpkg-dev): packages not made"
fi
[ "$fail" -eq 0 ] && rm -rf "$work"
exit $fail
