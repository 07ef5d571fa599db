# SPDX-License-Identifier: GPL-2.0-or-later
# The presenter's unit tests: what both front-ends do alike, tested once.
file(GLOB presenter_sources CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/presenter/*_test.cpp)
add_executable(presenter_tests ${presenter_sources})
target_include_directories(presenter_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(presenter_tests PRIVATE varnoke_presenter GTest::gtest GTest::gtest_main)
gtest_discover_tests(presenter_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

# Window tests: the shared test support, the window's pure parts, the window
# probe and the tests that drive a real window under a private Xvfb.
if(NOT TARGET varnoke_window)
  return()
endif()

if(NOT TARGET varnoke_test_support)
  add_subdirectory(${CMAKE_CURRENT_SOURCE_DIR}/support ${CMAKE_CURRENT_BINARY_DIR}/support)
endif()

file(GLOB window_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/platform/window/*_test.cpp)
add_executable(window_tests ${window_sources})
target_include_directories(window_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(window_tests PRIVATE varnoke_window varnoke_test_support GTest::gtest
  GTest::gtest_main)
gtest_discover_tests(window_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

add_executable(window_probe ${CMAKE_CURRENT_SOURCE_DIR}/platform/window/window_probe.cpp)
target_link_libraries(window_probe PRIVATE varnoke_window)

add_executable(window_e2e_tests ${CMAKE_CURRENT_SOURCE_DIR}/platform/window/e2e/window_e2e_test.cpp)
target_link_libraries(window_e2e_tests PRIVATE varnoke_test_support GTest::gtest GTest::gtest_main)
target_compile_definitions(window_e2e_tests PRIVATE
  VARNOKE_WINDOW_PROBE="$<TARGET_FILE:window_probe>")
add_dependencies(window_e2e_tests window_probe)
# Mesa and Xlib keep allocations to the end of the process, which
# LeakSanitizer would report in sanitizer builds; leak checks are off for
# the window tests only.
gtest_discover_tests(window_e2e_tests DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 300 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
