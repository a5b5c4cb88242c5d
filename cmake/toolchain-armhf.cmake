# Cross build for Debian armhf (32-bit ARMv7, hard float); CTest runs target programs under qemu-arm.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
# Multiarch: target libraries and their CMake packages (libgtest-dev:armhf) live in
# /usr/lib/arm-linux-gnueabihf, so find_package looks there and not at the host's.
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
# Under qemu-arm a 32-bit program sees the 64-bit host's directory offsets, which readdir
# without large-file support rejects (EOVERFLOW); a real Pi's kernel never hands them out.
set(CMAKE_C_FLAGS_INIT -D_FILE_OFFSET_BITS=64)
set(CMAKE_CXX_FLAGS_INIT -D_FILE_OFFSET_BITS=64)
# The programs run against the multiarch runtime (libc6 and libstdc++6 of the target), which
# the loader finds by itself. Not with -L /usr/arm-linux-gnueabihf: that pairs the cross
# tree's loader with the multiarch libc, of another build, and fork() breaks in the child.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)
