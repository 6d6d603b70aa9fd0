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
  if (n == 0) delete this;
  return n;
}
