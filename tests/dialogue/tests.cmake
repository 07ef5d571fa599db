# SPDX-License-Identifier: GPL-2.0-or-later
# The harness that runs the dialogue in a forked child, beside the tables.
if(TARGET dialogue_tests)
  target_sources(dialogue_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/dialogue_harness.cpp)
endif()
