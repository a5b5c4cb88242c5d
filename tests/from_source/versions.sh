#!/usr/bin/env bash
# The version a tree gives (scripts/version, which the build and the release take), in a
# repository of its own made of these sources: the commit that dates the changelog's newest
# entry is that version; each later commit, on any branch, a version of its own that apt sorts
# after it and before the next release; a shallow clone or sources without their history do
# not pass for the release. A version bumped in CMakeLists.txt alone, an entry that does not
# come after the one before it or is dated before it, are refused, by the configure too. The
# release's tarball (its VERSION file) gives its commit's version.
# usage: versions.sh SOURCE_DIR WORK_DIR CMAKE
set -u
source=$1 work=$2 cmake=$3
# Made of the checkout's own files: sources without git or their history (a tarball, a copy)
# have none to make it of.
# A copy inside another checkout (a plain build's, under build/) is no checkout of its own.
top=$(command -v git >/dev/null && git -C "$source" rev-parse --show-toplevel 2>/dev/null)
if [ -z "$top" ] || [ "$(cd "$top" && pwd -P)" != "$(cd "$source" && pwd -P)" ]; then
  echo "skipped: needs git and the sources as a git checkout"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work/repo"
fail=0
repo=$work/repo
(cd "$source" && git ls-files -z -co --exclude-standard | grep -zv '^build/' | xargs -0 tar cf - --no-recursion) |
  tar xf - -C "$repo" || { echo "cannot copy the sources"; exit 1; }
rm -f "$repo/VERSION"
g() { git -C "$repo" -c user.name=test -c user.email=test@example.invalid -c commit.gpgsign=false "$@"; }
commit() { echo "$1" >>"$repo/README.md" && g commit -q -a -m "$1" && g rev-parse HEAD; }
version() { (cd "${1:-$repo}" && bash scripts/version 2>&1); }
newest=$(sed -n '1s/^gnss-console (\([^)]*\)).*/\1/p' "$repo/cmake/debian/changelog.in")
g init -q && g add -A && g commit -q -m "the release" || exit 1
next=${newest%.*}.$((${newest##*.} + 1))

# want WHAT GOT EXPECTED
want() { [ "$2" = "$3" ] || { echo "$1: '$2', wanted '$3'"; fail=1; }; }
# sorts WHAT A OP B: dpkg --compare-versions A OP B.
sorts() { dpkg --compare-versions "$2" "$3" "$4" || { echo "$1: $2 is not $3 $4"; fail=1; }; }

want "the commit that dates the entry" "$(version)" "$newest"
later=$(commit "a later commit")
after=$(version)
want "a commit after the release" "$after" "$newest+git1.${later:0:12}"
sorts "a commit after the release" "$after" gt "$newest"
sorts "a commit after the release" "$after" lt "$next"
# As scripts/release makes it.
mkdir "$work/version" && echo "$after" >"$work/version/VERSION"
g archive --format=tar --prefix=tarball/ --add-file="$work/version/VERSION" HEAD | tar xf - -C "$work"
want "the release's tarball of that commit" "$(version "$work/tarball")" "$after"
rm "$work/tarball/VERSION"
want "a tarball without VERSION" "$(version "$work/tarball")" "$newest+unknown"
echo 1.0.0+git3.abc >"$work/tarball/VERSION"
[[ $(version "$work/tarball") == *"VERSION says '1.0.0+git3.abc'"* ]] ||
  { echo "a VERSION of another version: $(version "$work/tarball")"; fail=1; }
git clone -q --depth 1 "file://$repo" "$work/shallow"
want "a shallow clone" "$(version "$work/shallow")" "$newest+unknown"
want "with the caller's GIT_DIR exported" "$(GIT_DIR=$work/shallow/.git version)" "$after"
second=$(commit "the second commit after")
sorts "the second commit after the release" "$(version)" gt "$after"
g checkout -q -b other HEAD~2
beside=$(commit "a commit on another branch")
want "a commit on another branch" "$(version)" "$newest+git1.${beside:0:12}"
g checkout -q -

# The next release's steps: its entry first, then the version in CMakeLists.txt, one commit.
sed -i "s/^project(gnss-console VERSION $newest /project(gnss-console VERSION $next /" "$repo/CMakeLists.txt"
bumped=$(version)
[[ $bumped == *"version $next has no changelog entry of its own"* ]] ||
  { echo "CMakeLists.txt bumped alone: '$bumped'"; fail=1; }
"$cmake" -S "$repo" -B "$work/bumped" -DBUILD_TESTING=OFF >"$work/bumped.log" 2>&1 &&
  { echo "CMakeLists.txt bumped alone: configured"; fail=1; }
grep -q "has no changelog entry of its own" "$work/bumped.log" ||
  { echo "CMakeLists.txt bumped alone, the configure: $(cat "$work/bumped.log")"; fail=1; }
changelog=$repo/cmake/debian/changelog.in
cp "$changelog" "$work/changelog"
# entry VERSION DATE: a new newest entry.
entry() {
  { printf 'gnss-console (%s) unstable; urgency=medium\n\n  * The next release.\n\n' "$1"
    printf ' -- gnss-console maintainers <m@example.invalid>  %s\n\n' "$2"
    cat "$work/changelog"; } >"$changelog"
}
refused=(
  "$next|Tue, 22 Dec 2026 12:00:00 +0000|is not dated after"
  "0.9.0|Fri, 01 Jan 2027 12:00:00 +0000|does not come after"
)
for row in "${refused[@]}"; do
  IFS='|' read -r entry_version date why <<<"$row"
  sed -i "s/^project(gnss-console VERSION [0-9.]* /project(gnss-console VERSION $entry_version /" "$repo/CMakeLists.txt"
  entry "$entry_version" "$date"
  [[ $(version) == *"$why"* ]] || { echo "an entry $entry_version dated $date: '$(version)', wanted '$why'"; fail=1; }
done
sed -i "s/^project(gnss-console VERSION [0-9.]* /project(gnss-console VERSION $next /" "$repo/CMakeLists.txt"
entry "$next" "Fri, 01 Jan 2027 12:00:00 +0000"
uncommitted=$(version)
[[ $uncommitted == "$next~uncommitted."* ]] || { echo "the next entry not committed yet: '$uncommitted'"; fail=1; }
sorts "the next entry not committed yet" "$uncommitted" lt "$next"
sorts "the next entry not committed yet" "$uncommitted" gt "$after"
g commit -q -a -m "the next release"
want "the next release's commit" "$(version)" "$next"
entry "$next" "Sat, 02 Jan 2027 12:00:00 +0000"
g commit -q -a -m "the next release dated again"
[[ $(version) == *"dates the changelog entry $next again"* ]] ||
  { echo "the next release dated again: '$(version)'"; fail=1; }
g reset -q --hard HEAD^
commit "after the next release" >/dev/null
sorts "a commit after the next release" "$(version)" gt "$next"

[ $fail -eq 0 ] && echo "versions: each commit its own version, refusals as wanted"
exit $fail
