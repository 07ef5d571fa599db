# SPDX-License-Identifier: GPL-2.0-or-later
# The terminal front-end's tests: unit tests of its pure parts
# (tests/platform/terminal), the end-to-end tests that only a terminal has
# (terminal_e2e_tests), and the terminal session of the shared scenarios,
# added to the lists that tests.cmake builds e2e_tests from. Every terminal
# test runs the program in a private tmux server (Debian `tmux`).
if(NOT TARGET varnoke_terminal)
  return()
endif()

# Spawning helper programs (tmux) needs none of the window's libraries.
if(NOT TARGET varnoke_test_process)
  add_library(varnoke_test_process STATIC ${CMAKE_CURRENT_SOURCE_DIR}/support/process.cpp)
  target_include_directories(varnoke_test_process PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(varnoke_test_process PUBLIC varnoke_runtime varnoke_warnings)
endif()

# Reading a terminal back: capture-pane text and colours as cells.
add_library(varnoke_terminal_capture STATIC ${CMAKE_CURRENT_SOURCE_DIR}/e2e/terminal_capture.cpp)
target_include_directories(varnoke_terminal_capture PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}
  PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(varnoke_terminal_capture PUBLIC varnoke_warnings)

file(GLOB terminal_unit_sources CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/terminal/*_test.cpp)
add_executable(terminal_tests ${terminal_unit_sources})
target_link_libraries(terminal_tests PRIVATE varnoke_terminal varnoke_terminal_capture
  GTest::gtest GTest::gtest_main)
gtest_discover_tests(terminal_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

if(NOT TARGET varnoke-term)
  return()
endif()

set(terminal_session_sources ${CMAKE_CURRENT_SOURCE_DIR}/e2e/terminal_session.cpp)
set(terminal_bin_def VARNOKE_TERMINAL_BIN="$<TARGET_FILE:varnoke-term>")

add_executable(terminal_e2e_tests ${CMAKE_CURRENT_SOURCE_DIR}/e2e/terminal_front_end_test.cpp
  ${terminal_session_sources} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/program_copy.cpp)
target_compile_definitions(terminal_e2e_tests PRIVATE ${terminal_bin_def})
target_link_libraries(terminal_e2e_tests PRIVATE varnoke_terminal_capture varnoke_test_process
  GTest::gtest GTest::gtest_main)
add_dependencies(terminal_e2e_tests varnoke-term)
gtest_discover_tests(terminal_e2e_tests DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE LABELS e2e)

# The shared scenarios against the terminal.
list(APPEND e2e_sources ${terminal_session_sources})
list(APPEND e2e_links varnoke_terminal_capture varnoke_test_process)
list(APPEND e2e_defs ${terminal_bin_def})
