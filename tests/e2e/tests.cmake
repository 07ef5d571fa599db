# SPDX-License-Identifier: GPL-2.0-or-later
# End-to-end scenarios of the whole program, against every front-end that
# was built: the window under a private Xvfb, the terminal under tmux.
set(e2e_sources ${CMAKE_CURRENT_SOURCE_DIR}/e2e/scenarios.cpp ${CMAKE_CURRENT_SOURCE_DIR}/e2e/program_copy.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/e2e/core_files_test.cpp)
set(e2e_links GTest::gtest GTest::gtest_main Threads::Threads)
set(e2e_defs "")
if(TARGET varnoke AND TARGET varnoke_test_support)
  list(APPEND e2e_sources ${CMAKE_CURRENT_SOURCE_DIR}/e2e/window_session.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/e2e/window_program_test.cpp)
  list(APPEND e2e_links varnoke_test_support)
  list(APPEND e2e_defs VARNOKE_WINDOW_BIN="$<TARGET_FILE:varnoke>")
  list(APPEND e2e_defs
    VARNOKE_DESKTOP_ENTRY="${PROJECT_SOURCE_DIR}/data/org.varnoke.varnoke.desktop")
endif()
# The terminal front-end's session (tmux) adds its sources and definition.
if(TARGET varnoke-term)
  include(${CMAKE_CURRENT_SOURCE_DIR}/e2e/terminal.cmake)
endif()
if(e2e_defs)
  add_executable(e2e_tests ${e2e_sources})
  target_include_directories(e2e_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(e2e_tests PRIVATE ${e2e_defs})
  target_link_libraries(e2e_tests PRIVATE ${e2e_links} varnoke_warnings)
  if(TARGET varnoke-batch)
    target_compile_definitions(e2e_tests PRIVATE VARNOKE_BATCH_BIN="$<TARGET_FILE:varnoke-batch>")
  endif()
  foreach(program varnoke varnoke-term varnoke-batch)
    if(TARGET ${program})
      add_dependencies(e2e_tests ${program})
    endif()
  endforeach()
  gtest_discover_tests(e2e_tests DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE LABELS e2e ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()
