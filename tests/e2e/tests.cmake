# SPDX-License-Identifier: GPL-2.0-or-later
# End-to-end scenarios of the whole program, against every front-end that
# was built: the window under a private Xvfb, the terminal in a private tmux
# server (Debian `tmux`), and the tests that only the terminal has. Each test
# starts its own X server (on a free display, -displayfd) or tmux server (on
# a socket in its own folder) and its own copy of the program, so they run
# in parallel with each other and with the rest of the suite.
set(e2e_sources e2e/scenarios.cpp e2e/steps.cpp e2e/program_copy.cpp e2e/core_files_test.cpp
  e2e/program_options_test.cpp e2e/terminal_session.cpp)
set(e2e_links varnoke_terminal_capture varnoke_test_process Threads::Threads)
set(e2e_defs VARNOKE_TERMINAL_BIN="$<TARGET_FILE:varnoke-term>"
  VARNOKE_BATCH_BIN="$<TARGET_FILE:varnoke-batch>")
set(e2e_programs varnoke-term varnoke-batch)
if(TARGET varnoke)
  list(APPEND e2e_sources e2e/window_session.cpp e2e/window_program_test.cpp)
  list(APPEND e2e_links varnoke_test_support)
  list(APPEND e2e_defs VARNOKE_WINDOW_BIN="$<TARGET_FILE:varnoke>"
    VARNOKE_DESKTOP_ENTRY="${PROJECT_SOURCE_DIR}/data/org.varnoke.varnoke.desktop")
  list(APPEND e2e_programs varnoke)
endif()

varnoke_gtests(e2e_tests
  SOURCES ${e2e_sources}
  LIBRARIES ${e2e_links}
  PROPERTIES LABELS e2e ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
target_compile_definitions(e2e_tests PRIVATE ${e2e_defs})
add_dependencies(e2e_tests ${e2e_programs})

varnoke_gtests(terminal_e2e_tests
  SOURCES e2e/terminal_front_end_test.cpp e2e/pin_memory_test.cpp e2e/steps.cpp
    e2e/terminal_session.cpp
    e2e/program_copy.cpp
  LIBRARIES varnoke_terminal_capture varnoke_test_process
  PROPERTIES LABELS e2e)
target_compile_definitions(terminal_e2e_tests PRIVATE VARNOKE_TERMINAL_BIN="$<TARGET_FILE:varnoke-term>")
add_dependencies(terminal_e2e_tests varnoke-term)
