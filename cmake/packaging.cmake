# Install rules, and Debian packages (cpack -G DEB): gnss-console (gnss-console-sim for the
# sim board) for the build's architecture, and gnss-sim where the simulated receiver is built.
set(GNSS_PACKAGE_MAINTAINER "gnss-console maintainers <maintainers@users.noreply.c-seed-68fc731e.example>"
    CACHE STRING "Maintainer field of the Debian packages")

# The console's package: the Pi's, or for the sim board one of its own name, so that a PC
# build can never be taken for the program that runs on a Pi.
if(GNSS_BOARD STREQUAL "pi")
  set(gnss_console_package gnss-console)
else()
  set(gnss_console_package gnss-console-sim)
endif()

# Manual pages are installed compressed, without a time stamp, as Debian wants them, with the
# project's version and its changelog entry's date (its trailer's "Fri, 25 Dec 2026 ...") in
# their footer.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in gnss_newest_trailer REGEX "^ -- " LIMIT_COUNT 1)
set(gnss_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(JOIN gnss_months "|" gnss_month_names)
if(NOT gnss_newest_trailer MATCHES "  [A-Z][a-z][a-z], ([0-9][0-9]?) (${gnss_month_names}) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "no date in the newest entry of cmake/debian/changelog.in: '${gnss_newest_trailer}'")
endif()
set(gnss_year ${CMAKE_MATCH_3})
set(gnss_day ${CMAKE_MATCH_1})
list(FIND gnss_months ${CMAKE_MATCH_2} gnss_month)
math(EXPR gnss_month "${gnss_month} + 1")
foreach(part gnss_month gnss_day)
  string(LENGTH ${${part}} digits)
  if(digits EQUAL 1)
    set(${part} 0${${part}})
  endif()
endforeach()
set(GNSS_RELEASE_DATE ${gnss_year}-${gnss_month}-${gnss_day})
foreach(page gnss-console gnss-sim)
  configure_file(${PROJECT_SOURCE_DIR}/docs/${page}.1.in ${CMAKE_CURRENT_BINARY_DIR}/${page}.1 @ONLY)
  set(gnss_man_${page} ${CMAKE_CURRENT_BINARY_DIR}/${page}.1.gz)
  add_custom_command(OUTPUT ${gnss_man_${page}}
    COMMAND gzip -9nc ${CMAKE_CURRENT_BINARY_DIR}/${page}.1 > ${gnss_man_${page}}
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${page}.1 VERBATIM)
endforeach()
add_custom_target(gnss_man ALL DEPENDS ${gnss_man_gnss-console} ${gnss_man_gnss-sim})

configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
set(gnss_changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${gnss_changelog}
  COMMAND gzip -9nc ${CMAKE_CURRENT_BINARY_DIR}/changelog > ${gnss_changelog}
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog VERBATIM)
add_custom_target(gnss_changelog ALL DEPENDS ${gnss_changelog})

# What `cmake --install` puts in place, with or without the Debian tools.
set(gnss_components console)
install(FILES ${gnss_man_gnss-console} DESTINATION share/man/man1 COMPONENT console)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${gnss_changelog}
        DESTINATION share/doc/${gnss_console_package} COMPONENT console)
if(EXISTS ${PROJECT_SOURCE_DIR}/README.md)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/doc/${gnss_console_package}
          COMPONENT console)
endif()
# The installed programs lose the .comment section, which only names the compilers of every
# object linked in (the static program's C library's included). install(TARGETS) has stripped
# them by then when CPack installs.
function(gnss_install_without_comment program component)
  install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${program}\" COMMAND_ERROR_IS_FATAL ANY)"
          COMPONENT ${component})
endfunction()
gnss_install_without_comment(gnss-console console)
# A statically linked program: CPack hands dpkg-shlibdeps only dynamically linked files, so
# its Depends stay empty, rightly, and lintian's tag for the static link is overridden with
# the reason, in the package.
if(CMAKE_EXE_LINKER_FLAGS MATCHES "(^| )-static( |$)")
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/gnss-console.static.lintian-overrides
          DESTINATION share/lintian/overrides RENAME gnss-console COMPONENT console)
endif()
if(TARGET gnss-sim)
  list(APPEND gnss_components sim)
  gnss_install_without_comment(gnss-sim sim)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${gnss_changelog}
          DESTINATION share/doc/gnss-sim COMPONENT sim)
  install(FILES ${gnss_man_gnss-sim} DESTINATION share/man/man1 COMPONENT sim)
endif()

# On a Pi the package brings its own access to the GPIO chips: a udev rule for the gpio group,
# and maintainer scripts that make the group where the system has none and tell a running
# udev (addgroup and delgroup are adduser's).
if(GNSS_BOARD STREQUAL "pi")
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/60-gnss-console-gpio.rules
          DESTINATION lib/udev/rules.d COMPONENT console)
  set(CPACK_DEBIAN_CONSOLE_PACKAGE_CONTROL_EXTRA
      ${CMAKE_CURRENT_LIST_DIR}/debian/postinst ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
  set(CPACK_DEBIAN_CONSOLE_PACKAGE_DEPENDS adduser)
endif()

# The Debian architecture comes from package-flags.cmake.
if(NOT gnss_deb_arch)
  message(STATUS "no Debian architecture for ${gnss_target_triplet} (dpkg-dev missing?): "
                 "cmake --install works, cpack -G DEB does not")
  return()
endif()

if(GNSS_BOARD STREQUAL "pi")
  set(gnss_console_summary "console for a GNSS receiver on a Raspberry Pi serial port")
  set(gnss_console_board "It runs on a Raspberry Pi with the receiver on /dev/ttyAMA0, and its user needs
the dialout and gpio groups, not root.")
else()
  set(gnss_console_summary "console for a simulated GNSS receiver on a PC, not for a Raspberry Pi")
  set(gnss_console_board "This build is for a PC without a Raspberry Pi: it opens only the terminal
named by GNSS_SIM_UART, such as the one the simulated receiver gnss-sim
makes, and keeps its GPIO lines in the process. The program for a Raspberry
Pi is the package gnss-console.")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME gnss-console)
set(CPACK_PACKAGE_VERSION ${GNSS_VERSION})
set(CPACK_PACKAGE_CONTACT ${GNSS_PACKAGE_MAINTAINER})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${gnss_components})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${gnss_deb_arch})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${GNSS_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# Neither the umask nor the clock of whoever builds reaches a package: the modes are fixed,
# and every file's time is the newest changelog entry's, as dpkg-buildpackage takes it.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/staged-modes.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/fixed-ar-headers.cmake)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
find_program(GNSS_DPKG_PARSECHANGELOG dpkg-parsechangelog REQUIRED)
execute_process(COMMAND ${GNSS_DPKG_PARSECHANGELOG} -l ${CMAKE_CURRENT_BINARY_DIR}/changelog -STimestamp
                OUTPUT_VARIABLE gnss_changelog_time OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)

set(CPACK_DEBIAN_CONSOLE_PACKAGE_NAME ${gnss_console_package})
# Both install /usr/bin/gnss-console. The PC build's package was called gnss-console up to
# 1.0.0: it takes that one's place; a Pi build's gnss-console it only refuses to sit beside.
if(GNSS_BOARD STREQUAL "pi")
  set(CPACK_DEBIAN_CONSOLE_PACKAGE_CONFLICTS gnss-console-sim)
else()
  set(CPACK_DEBIAN_CONSOLE_PACKAGE_CONFLICTS gnss-console)
  set(CPACK_DEBIAN_CONSOLE_PACKAGE_REPLACES "gnss-console (<< 1.1.0)")
endif()
set(CPACK_DEBIAN_CONSOLE_PACKAGE_SECTION misc)
set(CPACK_COMPONENT_CONSOLE_DESCRIPTION "${gnss_console_summary}
gnss-console configures a GNSS receiver that speaks NMEA 0183 and PMTK
commands (400 ms output interval, chosen sentences) over a 9600 baud serial
line, then reports every fix: it echoes each 799-byte chunk it reads, and
prints the time of the first RMC sentence in it at UTC+8, its latitude and
longitude in NMEA form, and the position converted to BD-09, the datum of
Baidu's maps. It sets BCM 4 low and BCM 17 as an input while it runs, and
releases both on Ctrl-C.
${gnss_console_board}")

set(CPACK_DEBIAN_SIM_PACKAGE_NAME gnss-sim)
set(CPACK_DEBIAN_SIM_PACKAGE_SECTION devel)
set(CPACK_COMPONENT_SIM_DESCRIPTION "simulated GNSS receiver on a pseudo-terminal, for gnss-console
gnss-sim stands in for a PMTK-speaking GNSS receiver: on a new pseudo-terminal,
an existing terminal or a unix socket it sends NMEA 0183 sentences, from a
seeded synthetic fix or a replayed log, paced at the line's byte rate, and
answers PMTK220 and PMTK314 commands. It can record what it was sent and
misbehave on purpose (silence, garbage, NUL bytes, sentences cut short), for
testing gnss-console and other NMEA software without hardware.")

# dpkg-shlibdeps must look for the target's libraries, not the build machine's: for a
# cross build it runs with the target architecture (libc6 and libstdc++6 of that
# architecture installed through multiarch).
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/cpack-project.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE} "set(ENV{DEB_HOST_ARCH} ${gnss_deb_arch})
set(GNSS_AR \"${CMAKE_AR}\")
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${gnss_changelog_time})
endif()
")

include(CPack)
