# The memcheck preset: every test program of this tree runs once under valgrind's memcheck, less
# the tests that wait on the real clock, each left out below with why (under valgrind the code
# runs some 20 to 50 times slower than the bounds those tests set were made for). Any error
# valgrind reports fails the program's test, also in a child it forks or a program it starts.
# The sim board's end-to-end tests (tests/e2e) and its builds from source are no part of this
# tree, a pi-board one: the real program end to end is timed throughout, and its heap is
# checked under memcheck by NoHeap.memcheck_finds_no_error_over_passes_and_the_stop.
find_program(GNSS_VALGRIND valgrind REQUIRED)
# --run-libc-freeres=no: valgrind's own clean-up at a process's end flushes every stdio stream,
# even after _exit, and would write what the held console (platform/console.cpp) keeps back.
set(memcheck ${GNSS_VALGRIND} --quiet --error-exitcode=99 --track-origins=yes --trace-children=yes
    --leak-check=full --errors-for-leak-kinds=definite --run-libc-freeres=no)

# PROGRAM PATTERN WHY, one left-out test (or a gtest pattern of them) a row.
set(memcheck_left_out
  platform_tests "PacedRead.*" "the reads are paced by the line's time and checked against the clock"
  platform_tests "SerialPort.getchar_returns_minus_one_after_ten_seconds_of_silence"
    "ten seconds of real silence, bounded above too"
  gnss_sim_test "GnssSim.*:ReplayLog.*:ReplayAsIs.*"
    "gnss-sim's output on a pseudo-terminal, paced by the line's rate and timed"
  gpio_layouts_test "*" "the pi-board program end to end on a pseudo-terminal, each wait bounded for its own speed"
)

# gnss_test_programs(DIR OUT): the executables under DIR that link GoogleTest.
function(gnss_test_programs dir out)
  set(found "")
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(libs ${target} LINK_LIBRARIES)
    if(type STREQUAL "EXECUTABLE" AND "GTest::gtest_main" IN_LIST libs)
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    gnss_test_programs(${subdir} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

gnss_test_programs(${CMAKE_CURRENT_SOURCE_DIR} programs)
set(rows ${memcheck_left_out})
while(rows)
  list(POP_FRONT rows program pattern why)
  if(NOT program IN_LIST programs)
    message(FATAL_ERROR "memcheck: a test of ${program} is left out, but there is no such test program")
  endif()
  list(APPEND left_out_${program} ${pattern})
  message(STATUS "memcheck leaves out ${program} ${pattern}: ${why}")
endwhile()
foreach(program ${programs})
  if(left_out_${program} STREQUAL "*")
    continue()
  endif()
  set(filter "")
  if(left_out_${program})
    list(JOIN left_out_${program} ":" patterns)
    set(filter --gtest_filter=-${patterns})
  endif()
  add_test(NAME memcheck.${program} COMMAND ${memcheck} $<TARGET_FILE:${program}> ${filter})
  set_tests_properties(memcheck.${program} PROPERTIES LABELS memcheck TIMEOUT 300)
endforeach()
# The pi-board program at its start-up on a machine without a GPIO chip.
if(GNSS_BOARD STREQUAL "pi")
  add_test(NAME memcheck.pi_board_without_gpio_chip
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/platform/pi_without_chip.sh ${memcheck} $<TARGET_FILE:gnss-console>)
  set_tests_properties(memcheck.pi_board_without_gpio_chip PROPERTIES
    LABELS memcheck SKIP_RETURN_CODE 77)
endif()
