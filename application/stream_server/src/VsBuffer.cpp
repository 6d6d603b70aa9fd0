/*
 * Keeps bytes in reference-counted buffers and lets a frame travel as pieces without a copy. A
 * VsBuffer starts with one reference and deletes itself when the last is dropped. A VsFrame only
 * points at its pieces, so their memory must stay valid while they are in use.
 */
#include "stream_server/VsBuffer.h"

#include <cstring>
#include <mutex>

VsBuffer::VsBuffer() : m_ref(1), m_data(nullptr), m_size(0) {}

VsBuffer::VsBuffer(const void* data, unsigned size) : m_ref(1), m_data(new unsigned char[size ? size : 1]), m_size(size) {
  if (size) std::memcpy(m_data, data, size);
}

VsBuffer::VsBuffer(unsigned size) : m_ref(1), m_data(new unsigned char[size ? size : 1]()), m_size(size) {}

VsBuffer::VsBuffer(const iovec* pieces, int count) : m_ref(1), m_data(nullptr), m_size(0) {
  for (int i = 0; i < count; ++i) m_size += unsigned(pieces[i].iov_len);
  m_data = new unsigned char[m_size ? m_size : 1];
  unsigned at = 0;
  for (int i = 0; i < count; ++i) {
    if (pieces[i].iov_len) std::memcpy(m_data + at, pieces[i].iov_base, pieces[i].iov_len);
    at += unsigned(pieces[i].iov_len);
  }
}

VsBuffer::~VsBuffer() { delete[] m_data; }

VsFrame::VsFrame(const iovec* pieces, int count) {
  for (int i = 0; i < count && m_count < kMaxPieces; ++i) {
    if (!pieces[i].iov_len) continue;
    m_pieces[m_count++] = pieces[i];
    m_size += pieces[i].iov_len;
  }
}

VsFrame::VsFrame(IVS_BUFFER* buf) : m_buf(buf) {
  buf->AddRef();
  unsigned size = 0;
  void* p = buf->GetPointer(size);
  if (size) m_pieces[m_count++] = {p, size};
  m_size = size;
}

VsFrame::~VsFrame() {
  if (m_buf) m_buf->DecRef();
}

IVS_BUFFER* VsFrame::Buffer() {
  // Copied on first need; the frame owns the initial reference, so whoever keeps the buffer adds
  // one.
  if (!m_buf) m_buf = new VsBuffer(m_pieces, m_count);
  return m_buf;
}

void* VsBuffer::GetPointer(unsigned& size) {
  size = m_size;
  return m_data;
}

int VsBuffer::AddRef() {
  std::lock_guard g(m_lock);
  return ++m_ref;
}

int VsBuffer::DecRef() {
  int n;
  {
    std::lock_guard g(m_lock);
    n = --m_ref;
  }
  // m_lock is a member, so it has to be released before the delete.
  if (n == 0) delete this;
  return n;
}
