# SPDX-License-Identifier: GPL-2.0-or-later
# The presenter's unit tests: what both front-ends do alike, tested once.
varnoke_gtests(presenter_tests
  SOURCES
    platform/presenter/box_broker_test.cpp
    platform/presenter/box_model_test.cpp
    platform/presenter/key_dispatch_test.cpp
    platform/presenter/program_options_test.cpp
    platform/presenter/screen_view_test.cpp
    platform/presenter/viewport_test.cpp
  LIBRARIES varnoke_presenter)

# The terminal front-end's pure parts, read back as tmux would show them.
varnoke_gtests(terminal_tests
  SOURCES
    platform/terminal/box_view_test.cpp
    platform/terminal/capture_test.cpp
    platform/terminal/colours_test.cpp
    platform/terminal/frame_test.cpp
    platform/terminal/key_decoding_test.cpp
    platform/terminal/key_input_memory_test.cpp
    platform/terminal/key_input_test.cpp
    platform/terminal/paste_test.cpp
    platform/terminal/terminal_caps_test.cpp
  LIBRARIES varnoke_terminal varnoke_terminal_capture
    varnoke_test_process)  # the search of a child's memory

# Window tests: the window's pure parts, the window probe and the tests
# that drive a real window under a private Xvfb.
if(NOT TARGET varnoke_window)
  return()
endif()

varnoke_gtests(window_tests
  SOURCES
    platform/window/font_test.cpp
    platform/window/keys_test.cpp
    platform/window/picture_test.cpp
    platform/window/screen_decoder_test.cpp
    platform/window/window_scale_test.cpp
  LIBRARIES varnoke_window varnoke_test_support)

add_executable(window_probe platform/window/window_probe.cpp)
target_link_libraries(window_probe PRIVATE varnoke_window)

# Mesa and Xlib keep allocations to the end of the process, which
# LeakSanitizer would report in sanitizer builds; leak checks are off for
# the window tests only.
varnoke_gtests(window_e2e_tests
  SOURCES platform/window/e2e/window_e2e_test.cpp
  LIBRARIES varnoke_test_support
  PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
target_compile_definitions(window_e2e_tests PRIVATE
  VARNOKE_WINDOW_PROBE="$<TARGET_FILE:window_probe>")
add_dependencies(window_e2e_tests window_probe)
