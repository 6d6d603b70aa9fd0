# Warnings, sanitizers and the compiler cache.
find_program(OXA_CCACHE ccache)
if(OXA_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${OXA_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${OXA_CCACHE})
endif()

# Line tables only (enough for backtraces and sanitizer reports): CI compiles
# and links noticeably faster with them than with full debug information.
option(OXA_LIGHT_DEBUG_INFO "Line tables only in place of full debug information" OFF)
if(OXA_LIGHT_DEBUG_INFO)
  foreach(lang C CXX)
    if(CMAKE_${lang}_COMPILER_ID MATCHES "Clang")
      set(light -gline-tables-only)
    else()
      set(light -g1)
    endif()
    foreach(config DEBUG RELWITHDEBINFO)
      string(REGEX REPLACE "(^| )-g( |$)" "\\1${light}\\2"
        CMAKE_${lang}_FLAGS_${config} "${CMAKE_${lang}_FLAGS_${config}}")
    endforeach()
  endforeach()
endif()

# lld links several times faster than the default linker, and the many test
# programs make linking a large share of a build.
option(OXA_LLD "Link with lld when it is installed" ON)
if(OXA_LLD)
  find_program(OXA_LD_LLD ld.lld)
  if(OXA_LD_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# Each target's sources are compiled in batches (unity build): the headers
# they share, Qt's above all, are parsed once per batch. Local names must
# differ between the files of one target.
option(OXA_UNITY "Compile each target's sources in batches" ON)
if(OXA_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
endif()

add_compile_options(-Wall -Wextra)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # Fixed-size copies into records are deliberate and bounded.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-stringop-truncation> -Wno-stringop-truncation)
endif()

if(OXA_SANITIZE)
  add_compile_options(-O1)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(OXA_SANITIZED=1)
endif()
if(OXA_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(OXA_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "OXA_FUZZ needs clang (CXX=clang++)")
endif()
if(OXA_FUZZ)
  # Coverage counters in every file, so a fuzz target sees the libraries it
  # drives; only the targets link libFuzzer's main (oxa_add_fuzzer). Other
  # programs of this build link the counters' runtime and run as usual.
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_link_options(-fsanitize=fuzzer-no-link)
endif()
