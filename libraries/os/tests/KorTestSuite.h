// The same tests run against every build; suite names carry the build so the
// three test programs register distinct CTest names (Server_KorEvent.X, ...).
#pragma once

#include "KorOS/KorOSConfig.h"

#if defined(KOR_OS_VARIANT_SERVER)
#define KOR_TEST_VARIANT Server
#elif defined(KOR_OS_VARIANT_PLUGIN)
#define KOR_TEST_VARIANT Plugin
#else
#define KOR_TEST_VARIANT Viewer
#endif

#define KOR_SUITE_JOIN2(v, n) v##_##n
#define KOR_SUITE_JOIN(v, n) KOR_SUITE_JOIN2(v, n)
#define KOR_SUITE(name) KOR_SUITE_JOIN(KOR_TEST_VARIANT, name)
// INSTANTIATE_TEST_SUITE_P pastes its arguments unexpanded; expand them first.
#define KOR_INSTANTIATE(prefix, suite, ...) INSTANTIATE_TEST_SUITE_P(prefix, suite, __VA_ARGS__)
