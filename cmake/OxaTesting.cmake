# Test, fuzz and benchmark helpers.
#
# oxa_add_gtest(<target> SOURCES ... [LIBS ...] [LABEL unit|process|e2e]
#               [SANDBOX] [SANDBOX_ARGS ...] [TIMEOUT s] [SERIAL] [NO_UNITY]
#               [VARIANTS v ...])
#   A GoogleTest program; every test case becomes a CTest test with the label.
#   VARIANTS: every case becomes one test per variant, <case>/<v>, run with
#   --oxa_variant=<v> (a program built once for several screen sizes).
#   Several sources are compiled together in batches (unity build), so the
#   GoogleTest/GoogleMock headers are parsed once per batch; NO_UNITY keeps
#   one file per compile, for files whose local names collide.
#   SANDBOX runs each case in the sandbox of tests/sandbox (fresh /tmp,
#   /dev/shm, /opt/user, IPC and network namespaces, the staged box image at
#   /opt/box), built by its compiled form tests/sandbox_exec.
#   SANDBOX_ARGS are passed to the sandbox (for example --eth0 10.77.0.2/24).
#   e2e programs are built only with OXA_E2E_TESTS (the sanitizer build of
#   CI leaves them out: it runs the unit and process tests).
#   Tests read OXA_SOURCE_DIR, OXA_BINARY_DIR and OXA_PEERS_DIR from the
#   environment. GoogleTest's headers come precompiled with clang (OXA_TEST_PCH).
#
# oxa_add_fuzzer(<target> SOURCES ... [LIBS ...] [SEEDS dir | CORPUS dir]
#                [SECONDS n] [INPUT_TIMEOUT s] COUNTERS floor [NO_UNITY])
#   A libFuzzer target (OXA_FUZZ builds only), run briefly by CTest. A
#   component keeps its harnesses in <component>/fuzz/ and their seed inputs
#   in <component>/fuzz/corpus/. SEEDS names a seed folder; libFuzzer adds
#   what it finds to its corpus, so it runs on a copy in the build tree.
#   CORPUS names a folder used as it is. One input
#   running past INPUT_TIMEOUT (10 s) counts as a hang. A second
#   test checks that it loads more than `floor` coverage counters, so the
#   code it drives stays instrumented. Harnesses may include private_box.h
#   (tests/fuzz).
#
# oxa_add_compile_guard(<name> TARGET <target> DIR <dir> CASES <case> <expect> ...)
#   A rule the compiler holds, shown by cases: each <dir>/<case>.cpp is
#   compiled (syntax only) with the include directories of <target>; with
#   <expect> COMPILES it must compile, otherwise it must fail with <expect> (a
#   regular expression) in the compiler's output, so that it failed for the
#   rule and not for a missing header. One test <name>.<case> each (unit).
#
# oxa_add_benchmark(<target> SOURCES ... [LIBS ...] [NO_UNITY])
#   A Google Benchmark program; built, never run by CTest.
#
# oxa_test_build(<target> SEAMS file ...)
#   <target> is the test build of a box program: the program's own main with
#   the seams the files define (tests only, never in the box image). The
#   image test (tests/image) checks that the test build names the variables
#   and classes of those files and that no file of the box image does.

enable_testing()
# On with clang only: a test file compiles in about half the CPU time with
# the header, while GCC 12 instantiates templates from a precompiled header
# so much slower that test files took up to twice as long.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(oxa_test_pch_default ON)
else()
  set(oxa_test_pch_default OFF)
endif()
option(OXA_TEST_PCH "Test programs share one precompiled GoogleTest/GoogleMock header"
  ${oxa_test_pch_default})
option(OXA_E2E_TESTS "Build the e2e test programs" ON)
option(OXA_TEST_UNITY "Test programs with several sources compile them in batches" ON)
# Test programs' own sources are compiled without optimization: the code under
# test comes from the libraries, built as configured, while assertion-heavy
# test files compile up to half again faster. A precompiled header must match.
set(OXA_TEST_COMPILE_OPTIONS -O0)
set(OXA_TEST_UNITY_BATCH 8 CACHE STRING "Sources per batch of a test program's unity build")
set(OXA_SANDBOX ${CMAKE_SOURCE_DIR}/tests/sandbox)
# The viewer's test build (MosaicView_seamed, application/CameraGroup/process:
# the viewer on the clock a test moves on), laid over the box's MosaicView by
# the sandbox of every test that runs the viewer program.
set(OXA_VIEWER_TEST_DIR ${CMAKE_BINARY_DIR}/viewer_seamed)
set(OXA_VIEWER_TEST_BUILD --stub /opt/box/bin/MosaicView=${OXA_VIEWER_TEST_DIR}/MosaicView)
# Test cases go through the compiled form of the script: the same sandbox made
# with system calls, where the script starts about ten programs per case.
# Never sanitized: it is the harness, and starts once per case.
set(OXA_SANDBOX_EXEC ${CMAKE_BINARY_DIR}/tests/sandbox_exec)
if(OXA_TESTS)
  add_executable(sandbox_exec ${CMAKE_SOURCE_DIR}/tests/sandbox_exec/sandbox_exec.cpp)
  target_compile_definitions(sandbox_exec PRIVATE OXA_SANDBOX_SCRIPT="${OXA_SANDBOX}")
  foreach(prop COMPILE_OPTIONS LINK_OPTIONS)
    get_target_property(opts sandbox_exec ${prop})
    if(opts)
      list(FILTER opts EXCLUDE REGEX "sanitize")
      set_target_properties(sandbox_exec PROPERTIES ${prop} "${opts}")
    endif()
  endforeach()
  set_target_properties(sandbox_exec PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endif()

# Unity build for a test program of several sources, unless opted out.
function(_oxa_test_unity target no_unity)
  get_target_property(srcs ${target} SOURCES)
  list(FILTER srcs INCLUDE REGEX "\\.(cpp|cc|cxx)$")
  list(LENGTH srcs n)
  if(OXA_TEST_UNITY AND NOT no_unity AND n GREATER 1)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${OXA_TEST_UNITY_BATCH})
  else()
    set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
  endif()
endfunction()
set(OXA_IMAGE_DIR ${CMAKE_BINARY_DIR}/image)

function(oxa_sandbox_command out)
  set(cmd ${OXA_SANDBOX_EXEC}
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
  cmake_parse_arguments(A "SANDBOX;SERIAL;NO_UNITY" "LABEL;TIMEOUT;LOCK" "SOURCES;LIBS;SANDBOX_ARGS;VARIANTS" ${ARGN})
  if(NOT OXA_TESTS)
    return()
  endif()
  if(NOT A_LABEL)
    set(A_LABEL unit)
  endif()
  if(A_LABEL STREQUAL "e2e" AND NOT OXA_E2E_TESTS)
    return()
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  # The limit only catches a hang; sanitized code on a busy machine runs
  # several times slower.
  if(OXA_SANITIZE)
    math(EXPR A_TIMEOUT "${A_TIMEOUT} * 2")
  endif()
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE ${A_LIBS} GTest::gmock GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_options(${target} PRIVATE ${OXA_TEST_COMPILE_OPTIONS})
  _oxa_test_unity(${target} "${A_NO_UNITY}")
  if(A_SANDBOX)
    oxa_sandbox_command(emu ${A_SANDBOX_ARGS})
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${emu}")
    add_dependencies(${target} box_image_marker sandbox_exec)
  endif()
  if(OXA_TEST_PCH)
    # Decided once every library is known (the end of the top folder); a
    # deferred call's arguments are expanded when it runs, hence EVAL.
    cmake_language(EVAL CODE
      "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _oxa_test_pch [[${target}]])")
  endif()
  set(props LABELS ${A_LABEL} TIMEOUT ${A_TIMEOUT})
  if(A_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  # Tests that share one outside resource (a lock file, a port) take turns.
  if(A_LOCK)
    list(APPEND props RESOURCE_LOCK ${A_LOCK})
  endif()
  # The environment is set after discovery: through PROPERTIES a list loses
  # every entry after its first.
  oxa_test_environment(env)
  set(env_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_environment.cmake)
  file(WRITE ${env_file} "")
  if(NOT A_VARIANTS)
    set(A_VARIANTS "-")
  endif()
  foreach(variant IN LISTS A_VARIANTS)
    if(variant STREQUAL "-")
      set(list_var ${target}_TESTS)
      set(variant_args)
    else()
      set(list_var ${target}_${variant}_TESTS)
      set(variant_args TEST_SUFFIX /${variant} EXTRA_ARGS --oxa_variant=${variant})
    endif()
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_LIST ${list_var}
      ${variant_args}
      PROPERTIES ${props})
    file(APPEND ${env_file}
      "if(${list_var})\n"
      "  set_tests_properties(\${${list_var}} PROPERTIES ENVIRONMENT [==[${env}]==])\n"
      "endif()\n")
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${env_file})
endfunction()

# The precompiled header of the test programs: GoogleTest and GoogleMock make
# up half of a test file's compile. One host target per set of flags that the
# header must match (clang refuses a header built with other PIC/PIE flags):
# plain test programs, and those linking Qt (which compiles them with -fPIC).
# ccache caches the header and the files using it with these sloppiness
# settings; a cached header is restored byte for byte, so later runs in
# another folder hit too.
set(OXA_TEST_PCH_HEADERS <gtest/gtest.h> <gmock/gmock.h>)
function(_oxa_test_pch_launcher target)
  if(OXA_CCACHE)
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
      "/usr/bin/env;CCACHE_SLOPPINESS=pch_defines,time_macros;${OXA_CCACHE}")
  endif()
endfunction()

function(_oxa_test_pch_host host)
  if(TARGET ${host})
    return()
  endif()
  set(src ${CMAKE_BINARY_DIR}/${host}.cpp)
  file(CONFIGURE OUTPUT ${src} CONTENT "// Host of the test programs' precompiled header.\n")
  add_executable(${host} EXCLUDE_FROM_ALL ${src})
  target_link_libraries(${host} PRIVATE ${ARGN} GTest::gmock GTest::gtest GTest::gtest_main Threads::Threads)
  target_precompile_headers(${host} PRIVATE ${OXA_TEST_PCH_HEADERS})
  target_compile_options(${host} PRIVATE ${OXA_TEST_COMPILE_OPTIONS})
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # No time stamps in the header, so ccache can cache it.
    target_compile_options(${host} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  endif()
  _oxa_test_pch_launcher(${host})
endfunction()

# Sets out to TRUE when target links a Qt module, directly or through the
# public side of its libraries.
function(_oxa_links_qt target out)
  set(seen)
  get_target_property(todo ${target} LINK_LIBRARIES)
  set(found FALSE)
  while(todo)
    list(POP_FRONT todo lib)
    if(NOT lib OR lib IN_LIST seen OR lib MATCHES "^\\$<")
      continue()
    endif()
    list(APPEND seen ${lib})
    if(lib MATCHES "^Qt[0-9]*::")
      set(found TRUE)
      break()
    endif()
    if(TARGET ${lib})
      get_target_property(more ${lib} INTERFACE_LINK_LIBRARIES)
      if(more)
        list(APPEND todo ${more})
      endif()
    endif()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(_oxa_test_pch target)
  _oxa_links_qt(${target} qt)
  if(qt)
    _oxa_test_pch_host(oxa_test_pch_qt Qt5::Core)
    set(host oxa_test_pch_qt)
  else()
    _oxa_test_pch_host(oxa_test_pch)
    set(host oxa_test_pch)
  endif()
  target_precompile_headers(${target} REUSE_FROM ${host})
  _oxa_test_pch_launcher(${target})
endfunction()

function(oxa_add_fuzzer target)
  cmake_parse_arguments(A "NO_UNITY" "CORPUS;SEEDS;SECONDS;COUNTERS;INPUT_TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT OXA_FUZZ)
    return()
  endif()
  if(NOT A_SECONDS)
    set(A_SECONDS 10)
  endif()
  if(NOT A_INPUT_TIMEOUT)
    set(A_INPUT_TIMEOUT 10)
  endif()
  if(NOT A_COUNTERS)
    message(FATAL_ERROR "oxa_add_fuzzer(${target}): give COUNTERS, the floor of its coverage counters")
  endif()
  add_executable(${target} ${A_SOURCES})
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/fuzz)
  target_link_libraries(${target} PRIVATE ${A_LIBS} -fsanitize=fuzzer)
  _oxa_test_unity(${target} "${A_NO_UNITY}")
  set(corpus)
  if(A_SEEDS)
    set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${target}_corpus)
    file(COPY ${A_SEEDS}/ DESTINATION ${corpus})
  elseif(A_CORPUS)
    set(corpus ${A_CORPUS})
  endif()
  add_test(NAME fuzz.${target}
    COMMAND ${target} -max_total_time=${A_SECONDS} -timeout=${A_INPUT_TIMEOUT} -rss_limit_mb=2048 ${corpus})
  set_tests_properties(fuzz.${target} PROPERTIES LABELS "unit;fuzz" TIMEOUT 300)
  # The code under test carries coverage counters, not just the harness.
  add_test(NAME fuzz_counters.${target}
    COMMAND ${CMAKE_COMMAND} -DFUZZER=$<TARGET_FILE:${target}> -DFLOOR=${A_COUNTERS}
            -P ${CMAKE_SOURCE_DIR}/tests/fuzz/check_counters.cmake)
  set_tests_properties(fuzz_counters.${target} PROPERTIES LABELS "unit;fuzz" TIMEOUT 120)
endfunction()

function(oxa_add_compile_guard name)
  cmake_parse_arguments(A "" "TARGET;DIR" "CASES" ${ARGN})
  if(NOT OXA_TESTS)
    return()
  endif()
  get_filename_component(dir ${A_DIR} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set(flags ${CMAKE_CURRENT_BINARY_DIR}/${name}.rsp)
  file(GENERATE OUTPUT ${flags} CONTENT
    "-std=c++17\n-fsyntax-only\n-fPIC\n\"-I$<JOIN:$<TARGET_PROPERTY:${A_TARGET},INCLUDE_DIRECTORIES>,\"\n\"-I>\"\n")
  set(cases ${A_CASES})
  while(cases)
    list(POP_FRONT cases case expect)
    if(expect STREQUAL "COMPILES")
      set(expect "")
    endif()
    add_test(NAME ${name}.${case}
      COMMAND ${CMAKE_COMMAND} -DCOMPILER=${CMAKE_CXX_COMPILER} -DFLAGS_FILE=${flags}
              -DSOURCE=${dir}/${case}.cpp "-DEXPECT=${expect}" -P ${CMAKE_SOURCE_DIR}/cmake/compile_case.cmake)
    # A compile cannot hang: the limit leaves it the time a loaded machine's
    # share of a core takes for a file with Qt's headers.
    set_tests_properties(${name}.${case} PROPERTIES LABELS unit TIMEOUT 600)
  endwhile()
endfunction()

function(oxa_add_benchmark target)
  cmake_parse_arguments(A "NO_UNITY" "" "SOURCES;LIBS" ${ARGN})
  if(NOT OXA_BENCH)
    return()
  endif()
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE ${A_LIBS} benchmark::benchmark Threads::Threads)
  _oxa_test_unity(${target} "${A_NO_UNITY}")
endfunction()

function(oxa_test_build target)
  cmake_parse_arguments(A "" "" "SEAMS" ${ARGN})
  set(files)
  foreach(f IN LISTS A_SEAMS)
    get_filename_component(f ${f} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND files ${f})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY OXA_TEST_BUILDS ${target})
  set_property(GLOBAL PROPERTY OXA_TEST_BUILD_SEAMS_${target} ${files})
endfunction()

# GStreamer's plug-in registry of the test cameras and players, written once
# at build time: on a fresh build folder, every such test started at once
# would otherwise scan all the plug-ins itself before its first frame.
find_program(OXA_GST_INSPECT gst-inspect-1.0)
if(OXA_GST_INSPECT)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/gst-registry.bin
    COMMAND sh -c "GST_REGISTRY='${CMAKE_BINARY_DIR}/gst-registry.bin' '${OXA_GST_INSPECT}' >/dev/null"
    COMMENT "GStreamer plug-in registry")
  add_custom_target(gst_registry ALL DEPENDS ${CMAKE_BINARY_DIR}/gst-registry.bin)
endif()
