# The batch tests run the built varnoke-batch as a process.
if(TARGET batch_tests AND TARGET varnoke-batch)
  target_compile_definitions(batch_tests PRIVATE VARNOKE_BATCH_BIN="$<TARGET_FILE:varnoke-batch>")
  add_dependencies(batch_tests varnoke-batch)
endif()
