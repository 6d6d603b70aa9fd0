/*
 * Keeps a fixed table that maps a key to a heap-allocated parser context it owns. A slot is free
 * when its key is 0, so key and pointer are set and cleared together. Acquire stamps the time of
 * use and Sweep deletes by that stamp. Sweep, Acquire and Find do not lock, so their caller must
 * hold g_ParserLocker.
 */
#include "kor_stream_parser_app.h"

#include <new>

namespace {

// |a - b| of two tick counts taken as signed 32-bit numbers, wrapping.
int64_t TickDistance(uint32_t a, uint32_t b) {
  // The unsigned difference survives the wrap: a = 5 and b = 0xFFFFFFFB give 10.
  const int32_t d = static_cast<int32_t>(a - b);
  return d < 0 ? -static_cast<int64_t>(d) : d;
}


}  // namespace

KorStreamParserApp::KorStreamParserApp() {
  ParserLock lock;
  for (int i = 0; i < kSlots; ++i) {
    m_keys[i] = 0;
    m_parsers[i] = nullptr;
  }
}

KorStreamParserApp::~KorStreamParserApp() {
  ParserLock lock;
  for (int i = 0; i < kSlots; ++i) {
    delete m_parsers[i];
    m_parsers[i] = nullptr;
    m_keys[i] = 0;
  }
}

void KorStreamParserApp::Sweep(uint32_t now) {
  if (TickDistance(now, m_lastSweep) <= kSweepPeriodMs) return;
  for (int i = 0; i < kSlots; ++i) {
    if (m_keys[i] == 0 || m_parsers[i] == nullptr) continue;
    if (TickDistance(now, m_parsers[i]->m_lastUse) > kIdleMs) {
      delete m_parsers[i];
      m_parsers[i] = nullptr;
      m_keys[i] = 0;
    }
  }
  m_lastSweep = now;
}

CStreamParser* KorStreamParserApp::Acquire(uintptr_t key, uint32_t now) {
  int free = -1;
  for (int i = 0; i < kSlots; ++i) {
    if (m_keys[i] == key && m_parsers[i] != nullptr) {
      m_parsers[i]->m_lastUse = now;
      return m_parsers[i];
    }
    // Remembers the first free slot but searches on, since key may sit in a later one.
    if (free < 0 && m_keys[i] == 0) free = i;
  }
  if (free < 0) return nullptr;
  CStreamParser* p = new (std::nothrow) CStreamParser;
  if (p == nullptr) return nullptr;
  p->m_lastUse = now;
  m_keys[free] = key;
  m_parsers[free] = p;
  return p;
}

CStreamParser* KorStreamParserApp::Find(uintptr_t key) const {
  for (int i = 0; i < kSlots; ++i)
    if (m_keys[i] == key) return m_parsers[i];
  return nullptr;
}
