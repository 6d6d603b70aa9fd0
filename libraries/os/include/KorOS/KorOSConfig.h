// Which pieces of the layer a build carries. Every consumer links exactly one
// of kor_os_server, kor_os_plugin or kor_os_viewer, which defines its macro.
#pragma once

#if defined(KOR_OS_VARIANT_SERVER) + defined(KOR_OS_VARIANT_PLUGIN) + defined(KOR_OS_VARIANT_VIEWER) != 1
#error "link exactly one of kor_os_server, kor_os_plugin, kor_os_viewer"
#endif

#if defined(KOR_OS_VARIANT_SERVER)
// The KOR_OS_HAS_ switches are defined as 0 or 1 in each branch, so test them with #if; #ifdef
// would hold even for a 0.
#define KOR_OS_HAS_LOCKS 1
// KorThread has a KorSyncLock member, so a variant with threads needs KOR_OS_HAS_LOCKS as well.
#define KOR_OS_HAS_THREAD 1
#define KOR_OS_HAS_TIMED_WAIT 1
#define KOR_OS_HAS_TICK32 0
#define KOR_OS_HAS_TICK64 1
#define KOR_OS_HAS_SYSTEMTIME 1
#define KOR_OS_HAS_CONVERSIONS 1
#define KOR_OS_HAS_SYSLOG 1
#define KOR_OS_LOG_WRITES 1
#define KOR_OS_THREAD_STACK_SIZE (2u * 1024u * 1024u)
#elif defined(KOR_OS_VARIANT_PLUGIN)
#define KOR_OS_HAS_LOCKS 1
#define KOR_OS_HAS_THREAD 1
#define KOR_OS_HAS_TIMED_WAIT 1
#define KOR_OS_HAS_TICK32 1
#define KOR_OS_HAS_TICK64 0
#define KOR_OS_HAS_SYSTEMTIME 1
#define KOR_OS_HAS_CONVERSIONS 0
#define KOR_OS_HAS_SYSLOG 1
#define KOR_OS_LOG_WRITES 0
#define KOR_OS_THREAD_STACK_SIZE (1u * 1024u * 1024u)
#else
// KorEvent stays available here, with just the untimed Wait. No stack size is defined, since this
// variant has no threads.
#define KOR_OS_HAS_LOCKS 0
#define KOR_OS_HAS_THREAD 0
#define KOR_OS_HAS_TIMED_WAIT 0
#define KOR_OS_HAS_TICK32 1
#define KOR_OS_HAS_TICK64 0
#define KOR_OS_HAS_SYSTEMTIME 0
#define KOR_OS_HAS_CONVERSIONS 0
#define KOR_OS_HAS_SYSLOG 0
#define KOR_OS_LOG_WRITES 0
#endif
