# The target's Debian architecture, and for the release and package builds (GNSS_PACKAGE_FLAGS)
# the flags Debian builds its own packages with: dpkg-buildflags' hardening=+all, and this
# machine's paths mapped away, so that the same sources give the same program wherever they
# are built (a build path in the debug information changes the build-id, stripped or not).
option(GNSS_PACKAGE_FLAGS "Build with the hardening flags of Debian's packages and without build paths (needs dpkg-dev)" OFF)

# The Debian architecture of the compiler's target, so a cross build is packaged for the
# target and not for the machine that built it; a toolchain file may name another for the
# package (GNSS_DEB_ARCH: the static ARMv6 build is for armhf systems, made by the armel
# compiler). Only `cpack -G DEB` and the package flags need it.
find_program(GNSS_DPKG_ARCHITECTURE dpkg-architecture)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
                OUTPUT_VARIABLE gnss_target_triplet OUTPUT_STRIP_TRAILING_WHITESPACE)
set(gnss_compiler_deb_arch "")
if(GNSS_DPKG_ARCHITECTURE)
  execute_process(COMMAND ${GNSS_DPKG_ARCHITECTURE} -t ${gnss_target_triplet} -qDEB_HOST_ARCH
                  OUTPUT_VARIABLE gnss_compiler_deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
set(gnss_deb_arch ${gnss_compiler_deb_arch})
if(gnss_deb_arch AND GNSS_DEB_ARCH)
  set(gnss_deb_arch ${GNSS_DEB_ARCH})
endif()

if(NOT GNSS_PACKAGE_FLAGS)
  return()
endif()
find_program(GNSS_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT GNSS_DPKG_BUILDFLAGS OR NOT gnss_compiler_deb_arch)
  message(FATAL_ERROR "GNSS_PACKAGE_FLAGS needs dpkg-dev (dpkg-buildflags, dpkg-architecture)")
endif()
# The build type gives -O2 -g, and the prefix maps below cover the build tree as well as the
# sources (dpkg's own map covers only the directory it runs in).
foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${gnss_compiler_deb_arch}
            "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-fixfilepath,-fixdebugpath"
            "DEB_CXXFLAGS_MAINT_STRIP=-g -O2" ${GNSS_DPKG_BUILDFLAGS} --get ${kind}
    OUTPUT_VARIABLE gnss_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(gnss_${kind} UNIX_COMMAND "${gnss_${kind}}")
endforeach()
# Of the branch protection Debian adds from dpkg 1.22 (trixie) on, only arm64's signed return
# addresses (PAC, -mbranch-protection=pac-ret) work in a program linked on bookworm: IBT and
# shadow stacks on amd64 (-fcf-protection) and BTI on arm64 take effect only when every object
# is marked, and bookworm's C start files are not, so the linked program carries no such note
# (readelf -n). Told by the compiler's target, not by the machine's name for itself (uname,
# which a 32-bit personality changes).
if(gnss_compiler_deb_arch STREQUAL "arm64" AND NOT gnss_CXXFLAGS MATCHES "-mbranch-protection=")
  list(APPEND gnss_CXXFLAGS -mbranch-protection=pac-ret)
endif()
# The static ARMv6 program keeps RELRO, the stack protector and the fortified calls: it has
# nothing to bind late, and cannot be position-independent (Debian's armel C library has no
# static-pie start file).
add_compile_options(${gnss_CPPFLAGS} ${gnss_CXXFLAGS}
                    -ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
add_link_options(${gnss_LDFLAGS})
message(STATUS "package flags (${gnss_compiler_deb_arch}): ${gnss_CPPFLAGS} ${gnss_CXXFLAGS} ${gnss_LDFLAGS}")
