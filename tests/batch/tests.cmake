# SPDX-License-Identifier: GPL-2.0-or-later
# The batch tests run the built varnoke-batch as a process.
if(TARGET batch_tests AND TARGET varnoke-batch)
  target_compile_definitions(batch_tests PRIVATE VARNOKE_BATCH_BIN="$<TARGET_FILE:varnoke-batch>")
  target_compile_definitions(batch_tests
    PRIVATE VARNOKE_COMPLETION_FILE="${PROJECT_SOURCE_DIR}/data/varnoke-batch.bash")
  add_dependencies(batch_tests varnoke-batch)
  # The window's side of the comparisons runs the dialogue's own key steps.
  target_link_libraries(batch_tests PRIVATE varnoke_dialogue)
endif()
