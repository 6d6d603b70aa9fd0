#pragma once
// Holds the status holder's mutex for one operation.

#include "Cam_Status_Info.h"

class Status_Lock {
 public:
  Status_Lock() { SingleTon_Cam_Status_Info::SyncLock(); }
  ~Status_Lock() { SingleTon_Cam_Status_Info::SyncUnLock(); }
  Status_Lock(const Status_Lock&) = delete;
  Status_Lock& operator=(const Status_Lock&) = delete;
};
