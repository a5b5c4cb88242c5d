# Cross build for every 32-bit Raspberry Pi: ARMv6 code with VFPv2 (the ARM1176 of the Pi 1 and
# Zero), which the Cortex-A7, A53 and A72 of later Pis run as well. Debian's armhf compiler,
# start files and libgcc are ARMv7/Thumb-2, so the armel compiler makes the code (float
# arguments in core registers, arithmetic on the VFP) and the link is static: the kernel runs
# a static program whatever float convention the system's own libraries use. The program
# calls no NSS function, so the static C library costs only size.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
# Under qemu-arm a 32-bit program sees the 64-bit host's directory offsets, which readdir
# without large-file support rejects (EOVERFLOW); a real Pi's kernel never hands them out.
set(gnss_armv6_flags "-march=armv6 -marm -mfpu=vfp -mfloat-abi=softfp -D_FILE_OFFSET_BITS=64")
set(CMAKE_C_FLAGS_INIT ${gnss_armv6_flags})
set(CMAKE_CXX_FLAGS_INIT ${gnss_armv6_flags})
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
# Tests run on the oldest core the package is for.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -cpu arm1176)
# The build checks that its programs hold no instruction the ARM1176 lacks.
set(GNSS_ARMV6 ON)
# Packaged as armhf, the architecture of every 32-bit Pi system, Raspberry Pi OS and Debian.
set(GNSS_DEB_ARCH armhf)
# No GoogleTest package for this target: the tests build it from Debian's sources.
set(GNSS_GTEST_SOURCE /usr/src/googletest/googletest)
