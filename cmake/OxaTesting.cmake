# Test, fuzz and benchmark helpers.
#
# oxa_add_gtest(<target> SOURCES ... [LIBS ...] [LABEL unit|process|e2e]
#               [SANDBOX] [SANDBOX_ARGS ...] [TIMEOUT s] [SERIAL])
#   A GoogleTest program; every test case becomes a CTest test with the label.
#   SANDBOX runs each case through tests/sandbox (fresh /tmp, /dev/shm,
#   /opt/user, IPC and network namespaces, the staged box image at /opt/box).
#   SANDBOX_ARGS are passed to the sandbox (for example --eth0 10.77.0.2/24).
#   Tests read OXA_SOURCE_DIR, OXA_BINARY_DIR and OXA_PEERS_DIR from the
#   environment.
#
# oxa_add_fuzzer(<target> SOURCES ... [LIBS ...] [CORPUS dir] [SECONDS n]
#                COUNTERS floor)
#   A libFuzzer target (OXA_FUZZ builds only), run briefly by CTest. A second
#   test checks that it loads more than `floor` coverage counters, so the
#   code it drives stays instrumented. Harnesses may include private_box.h
#   (tests/fuzz).
#
# oxa_add_benchmark(<target> SOURCES ... [LIBS ...])
#   A Google Benchmark program; built, never run by CTest.

enable_testing()
set(OXA_SANDBOX ${CMAKE_SOURCE_DIR}/tests/sandbox)
set(OXA_IMAGE_DIR ${CMAKE_BINARY_DIR}/image)

function(oxa_sandbox_command out)
  set(cmd ${OXA_SANDBOX}
      --box ${OXA_IMAGE_DIR}/opt/box
      --bind ${CMAKE_SOURCE_DIR} --bind ${CMAKE_BINARY_DIR}
      ${ARGN} --)
  set(${out} ${cmd} PARENT_SCOPE)
endfunction()

function(oxa_test_environment out)
  set(${out}
    OXA_SOURCE_DIR=${CMAKE_SOURCE_DIR}
    OXA_BINARY_DIR=${CMAKE_BINARY_DIR}
    OXA_PEERS_DIR=${CMAKE_SOURCE_DIR}/tests/peers
    OXA_PEERS_BIN=${CMAKE_BINARY_DIR}/tests/peers
    OXA_IMAGE_DIR=${OXA_IMAGE_DIR}
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    PARENT_SCOPE)
endfunction()

function(oxa_add_gtest target)
  cmake_parse_arguments(A "SANDBOX;SERIAL" "LABEL;TIMEOUT" "SOURCES;LIBS;SANDBOX_ARGS" ${ARGN})
  if(NOT OXA_TESTS)
    return()
  endif()
  if(NOT A_LABEL)
    set(A_LABEL unit)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE ${A_LIBS} GTest::gmock GTest::gtest GTest::gtest_main Threads::Threads)
  if(A_SANDBOX)
    oxa_sandbox_command(emu ${A_SANDBOX_ARGS})
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${emu}")
    add_dependencies(${target} box_image_marker)
  endif()
  set(props LABELS ${A_LABEL} TIMEOUT ${A_TIMEOUT})
  if(A_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
  # The environment is set after discovery: through PROPERTIES a list loses
  # every entry after its first.
  oxa_test_environment(env)
  set(env_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_environment.cmake)
  file(WRITE ${env_file}
    "if(${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES ENVIRONMENT [==[${env}]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${env_file})
endfunction()

function(oxa_add_fuzzer target)
  cmake_parse_arguments(A "" "CORPUS;SECONDS;COUNTERS" "SOURCES;LIBS" ${ARGN})
  if(NOT OXA_FUZZ)
    return()
  endif()
  if(NOT A_SECONDS)
    set(A_SECONDS 10)
  endif()
  if(NOT A_COUNTERS)
    message(FATAL_ERROR "oxa_add_fuzzer(${target}): give COUNTERS, the floor of its coverage counters")
  endif()
  add_executable(${target} ${A_SOURCES})
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/fuzz)
  target_link_libraries(${target} PRIVATE ${A_LIBS} -fsanitize=fuzzer)
  set(corpus)
  if(A_CORPUS)
    set(corpus ${A_CORPUS})
  endif()
  add_test(NAME fuzz.${target}
    COMMAND ${target} -max_total_time=${A_SECONDS} -timeout=10 -rss_limit_mb=2048 ${corpus})
  set_tests_properties(fuzz.${target} PROPERTIES LABELS "unit;fuzz" TIMEOUT 300)
  # The code under test carries coverage counters, not just the harness.
  add_test(NAME fuzz_counters.${target}
    COMMAND ${CMAKE_COMMAND} -DFUZZER=$<TARGET_FILE:${target}> -DFLOOR=${A_COUNTERS}
            -P ${CMAKE_SOURCE_DIR}/tests/fuzz/check_counters.cmake)
  set_tests_properties(fuzz_counters.${target} PROPERTIES LABELS "unit;fuzz" TIMEOUT 120)
endfunction()

function(oxa_add_benchmark target)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT OXA_BENCH)
    return()
  endif()
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE ${A_LIBS} benchmark::benchmark Threads::Threads)
endfunction()
