// Reference-counted buffers shared by the client queues: the creator holds one
// reference and drops it after handing the buffer on; every queue entry holds
// one more.
#pragma once

#include <KorOS/KorSyncLock.h>

#include <sys/uio.h>

class IVS_BUFFER {
 public:
  virtual void* GetPointer(unsigned& size) = 0;
  virtual int AddRef() = 0;
  // Deletes the buffer when the count drops from 1 to 0.
  virtual int DecRef() = 0;
  virtual ~IVS_BUFFER() {}
};

class VsBuffer : public IVS_BUFFER {
 public:
  VsBuffer();                           // lock only, no data
  VsBuffer(const void* data, unsigned size);  // copies the data
  explicit VsBuffer(unsigned size);     // zero-filled
  VsBuffer(const iovec* pieces, int count);   // gathers the pieces
  VsBuffer(const VsBuffer&) = delete;
  VsBuffer& operator=(const VsBuffer&) = delete;

  void* GetPointer(unsigned& size) override;
  int AddRef() override;
  int DecRef() override;

 protected:
  ~VsBuffer() override;

 private:
  KorOS::KorSyncLock m_lock;
  int m_ref;
  unsigned char* m_data;
  unsigned m_size;
};
