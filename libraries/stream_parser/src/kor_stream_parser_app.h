#pragma once
// The table of stream contexts, keyed by the caller's buffer address.

#include <cstdint>

#include "cstream_parser.h"
#include "kv_mutex.h"

class KorStreamParserApp {
 public:
  static constexpr int kSlots = 512;
  static constexpr int32_t kSweepPeriodMs = 60000;
  static constexpr int32_t kIdleMs = 300000;

  KorStreamParserApp();   // takes g_ParserLocker
  ~KorStreamParserApp();  // takes g_ParserLocker, deletes every context
  KorStreamParserApp(const KorStreamParserApp&) = delete;
  KorStreamParserApp& operator=(const KorStreamParserApp&) = delete;

  // Deletes contexts idle for more than kIdleMs, at most once per
  // kSweepPeriodMs. Caller holds g_ParserLocker.
  void Sweep(uint32_t now);
  // The context of key, refreshed; else a new one in the first free slot;
  // null when the table is full or the allocation failed.
  CStreamParser* Acquire(uintptr_t key, uint32_t now);
  // The context of key, or null.
  CStreamParser* Find(uintptr_t key) const;

  uint32_t m_lastSweep = 0;
  uintptr_t m_keys[kSlots];
  CStreamParser* m_parsers[kSlots];
};

extern korparser::KV_Mutex g_ParserLocker;

// Holds g_ParserLocker for its scope.
class ParserLock {
 public:
  ParserLock() { g_ParserLocker.Lock(korparser::KV_INFINITE); }
  ~ParserLock() { g_ParserLocker.Unlock(); }
  ParserLock(const ParserLock&) = delete;
  ParserLock& operator=(const ParserLock&) = delete;
};
extern KorStreamParserApp theApp;
