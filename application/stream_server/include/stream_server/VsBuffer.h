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

// A frame in pieces that belong to the caller (valid while it is handed
// out): sent from where they are, copied into one shared buffer only when a
// queue has to keep them.
class VsFrame {
 public:
  VsFrame(const iovec* pieces, int count);
  // The frame of a buffer (one more reference, given back by the destructor).
  explicit VsFrame(IVS_BUFFER* buf);
  ~VsFrame();
  VsFrame(const VsFrame&) = delete;
  VsFrame& operator=(const VsFrame&) = delete;

  const iovec* Pieces() const { return m_pieces; }
  int Count() const { return m_count; }
  size_t Size() const { return m_size; }
  // The frame as a buffer, copied on the first call; the frame keeps its
  // reference.
  IVS_BUFFER* Buffer();

 private:
  enum { kMaxPieces = 4 };
  iovec m_pieces[kMaxPieces];
  int m_count = 0;
  size_t m_size = 0;
  IVS_BUFFER* m_buf = nullptr;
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
