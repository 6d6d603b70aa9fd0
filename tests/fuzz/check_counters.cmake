# Runs a fuzz target on no input and fails when libFuzzer reports no more
# than FLOOR inline 8-bit counters over all loaded modules: the code under
# test lost its coverage instrumentation.
#   cmake -DFUZZER=<program> -DFLOOR=<n> -P check_counters.cmake
execute_process(COMMAND ${FUZZER} -runs=0
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX MATCH "Loaded [0-9]+ modules? +\\(([0-9]+) inline 8-bit counters\\)" line "${out}${err}")
if(NOT line)
  message(FATAL_ERROR "${FUZZER}: no counter line (exit ${rc})\n${err}")
endif()
set(count ${CMAKE_MATCH_1})
if(NOT count GREATER FLOOR)
  message(FATAL_ERROR "${FUZZER}: ${count} inline 8-bit counters, floor ${FLOOR}: "
    "the code under test is not instrumented")
endif()
message(STATUS "${FUZZER}: ${count} inline 8-bit counters (floor ${FLOOR})")
