# One case of a compile guard (oxa_add_compile_guard): compiles SOURCE with
# the flags of FLAGS_FILE (a response file) and checks the outcome. EXPECT empty: it must
# compile. Otherwise it must fail, with EXPECT (a regular expression) in the
# compiler's output, so that it failed for the guard and not for a missing
# header.
execute_process(COMMAND ${COMPILER} @${FLAGS_FILE} ${SOURCE}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(EXPECT STREQUAL "")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${SOURCE} does not compile:\n${out}")
  endif()
elseif(rc EQUAL 0)
  message(FATAL_ERROR "${SOURCE} compiles: the way around the guard is open")
elseif(NOT out MATCHES "${EXPECT}")
  message(FATAL_ERROR "${SOURCE} failed without naming ${EXPECT}:\n${out}")
endif()
