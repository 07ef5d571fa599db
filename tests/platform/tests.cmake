# Window tests: the shared test support, the window probe and the tests
# that drive a real window under a private Xvfb.
if(NOT TARGET varnoke_platform)
  return()
endif()

if(NOT TARGET varnoke_test_support)
  add_subdirectory(${CMAKE_CURRENT_SOURCE_DIR}/support ${CMAKE_CURRENT_BINARY_DIR}/support)
endif()
if(TARGET platform_tests)
  target_link_libraries(platform_tests PRIVATE varnoke_test_support)
endif()

add_executable(window_probe ${CMAKE_CURRENT_SOURCE_DIR}/platform/window_probe.cpp)
target_link_libraries(window_probe PRIVATE varnoke_platform)

add_executable(window_e2e_tests ${CMAKE_CURRENT_SOURCE_DIR}/platform/e2e/window_e2e_test.cpp)
target_link_libraries(window_e2e_tests PRIVATE varnoke_test_support GTest::gtest GTest::gtest_main)
target_compile_definitions(window_e2e_tests PRIVATE
  VARNOKE_WINDOW_PROBE="$<TARGET_FILE:window_probe>")
add_dependencies(window_e2e_tests window_probe)
# Mesa and Xlib keep allocations to the end of the process, which
# LeakSanitizer would report in sanitizer builds; leak checks are off for
# the window tests only.
gtest_discover_tests(window_e2e_tests DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 300 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
