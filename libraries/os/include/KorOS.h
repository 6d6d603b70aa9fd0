// The OS abstraction layer: locks, events, threads, ticks, time, conversions, log.
#pragma once

#include "KorOS/KorOSConfig.h"
#include "KorOS/KorConvert.h"
#include "KorOS/KorEvent.h"
#include "KorOS/KorLog.h"
#include "KorOS/KorReadWriteLock.h"
#include "KorOS/KorSyncLock.h"
#include "KorOS/KorThread.h"
#include "KorOS/KorTime.h"
