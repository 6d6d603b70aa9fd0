# Outside libraries, all from Debian packages (scripts/setup). Every one is
# required: a missing one stops the configuration and names its package, so
# no component is left out of a build without a word.
#
# _oxa_require(<found variable> <what> <packages> <find command...>)
#   Runs the find command (quietly), then stops unless it found the library.
macro(_oxa_require found what packages)
  set(_oxa_find_args ${ARGN})
  list(POP_FRONT _oxa_find_args _oxa_find_command)
  list(JOIN _oxa_find_args " " _oxa_find_args)
  cmake_language(EVAL CODE "${_oxa_find_command}(${_oxa_find_args} QUIET)")
  if(NOT ${found})
    message(FATAL_ERROR "${what} not found: install the Debian package(s) ${packages} (scripts/setup)")
  endif()
endmacro()

_oxa_require(PkgConfig_FOUND "pkg-config" "pkg-config" find_package PkgConfig)
find_package(Threads REQUIRED)
_oxa_require(glog_FOUND "glog" "libgoogle-glog-dev" find_package glog)
_oxa_require(JSONCPP_FOUND "jsoncpp" "libjsoncpp-dev" pkg_check_modules JSONCPP IMPORTED_TARGET jsoncpp)
_oxa_require(OpenSSL_FOUND "OpenSSL" "libssl-dev" find_package OpenSSL)
_oxa_require(LIBAV_FOUND "FFmpeg's libavformat/libavcodec/libavutil" "libavformat-dev libavcodec-dev libavutil-dev"
  pkg_check_modules LIBAV IMPORTED_TARGET libavformat libavcodec libavutil)
# The ONVIF plug-in: HTTP client and XML reader.
_oxa_require(CURL_FOUND "libcurl" "libcurl4-openssl-dev" pkg_check_modules CURL IMPORTED_TARGET libcurl)
_oxa_require(PUGIXML_FOUND "pugixml" "libpugixml-dev" pkg_check_modules PUGIXML IMPORTED_TARGET pugixml)
# The gui, the factory programs and their tests.
_oxa_require(Qt5_FOUND "Qt 5 (Core, Gui, Widgets, Network, Test)" "qtbase5-dev"
  find_package Qt5 COMPONENTS Core Gui Widgets Network Test)
if(OXA_TESTS)
  _oxa_require(GTest_FOUND "GoogleTest/GoogleMock" "libgtest-dev libgmock-dev googletest" find_package GTest)
  include(GoogleTest)
endif()
if(OXA_BENCH)
  _oxa_require(benchmark_FOUND "Google Benchmark" "libbenchmark-dev" find_package benchmark)
endif()
