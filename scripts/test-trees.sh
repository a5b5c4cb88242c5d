# Sourced by scripts/test, scripts/test-tools and scripts/test-arm: `tree_launcher` goes before
# the configure command of a test tree (sim, sanitize, pi-host-tests, memcheck, tidy, the ARM
# unit tests) so that it compiles through ccache. Most of the memcheck and pi-host-tests trees'
# objects are the sim tree's, compiled by the same command; so is a file that two targets of one
# tree both build. The packages' builds and the builds made as a user makes them never use it:
# what they check is a compile from nothing.
# shellcheck source=../tests/pi/boards.sh
. "$(dirname "${BASH_SOURCE[0]}")/../tests/pi/boards.sh"
CCACHE_DIR=$(cache_root)/ccache
# The trees are in folders of their own: the working directory, which only names the debug
# information's compilation folder, stays out of the hash.
CCACHE_NOHASHDIR=1
CCACHE_MAXSIZE=2G
# The test files compiled against GoogleTest's precompiled header (tests/CMakeLists.txt): ccache
# takes them only so, and hashes the header's compiled form, which a change of a macro changes.
# Each tree compiles that header itself, into a folder of its own: with the paths in the
# checkout relative, the trees' commands and headers are the same, and so shared.
CCACHE_SLOPPINESS=pch_defines,time_macros
CCACHE_BASEDIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export CCACHE_DIR CCACHE_NOHASHDIR CCACHE_MAXSIZE CCACHE_SLOPPINESS CCACHE_BASEDIR
tree_launcher=(env CMAKE_CXX_COMPILER_LAUNCHER=ccache)
