# Cross build for Debian arm64 (AArch64); CTest runs target programs under qemu-aarch64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Multiarch: target libraries and their CMake packages (libgtest-dev:arm64) live in
# /usr/lib/aarch64-linux-gnu, so find_package looks there and not at the host's.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# The programs run against the multiarch runtime (libc6 and libstdc++6 of the target), which
# the loader finds by itself. Not with -L /usr/aarch64-linux-gnu: that pairs the cross
# tree's loader with the multiarch libc, of another build, and fork() breaks in the child.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
