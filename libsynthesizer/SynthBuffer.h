#pragma once
// The synthesizer's GL buffers: one buffer object sized in records of a type
// (Buffer) and a bare buffer name (Buffer2).  Every GL call is followed by
// the GL error check (LIBORN_GL_CHECK_ERROR), which throws GLException; the
// buffer keeps whatever state it had reached.  Main thread, context current.

#include "LibOrn/GLHelpers/GLCommon.h"
#include "LibOrn/GLHelpers/GLException.h"

#include <cstdint>
#include <vector>

namespace qel {
namespace OpenGL {

class Buffer
{
public:
  // No storage; binds to GL_TEXTURE_BUFFER until SetBufferType.
  Buffer();
  // Storage of `bytes` bytes, content undefined.
  explicit Buffer(uint64_t bytes);
  ~Buffer();
  Buffer(const Buffer &) = delete;
  Buffer &operator=(const Buffer &) = delete;

  bool IsValid() const { return bufferId_ != 0; }
  unsigned GetBufferId() const { return bufferId_; }
  uint64_t GetSize() const { return size_; }
  // Target of every later bind; the GL object is not touched.
  void SetBufferType(unsigned target) { bufferType_ = target; }

  // Storage for `count` records of T; a buffer that already has exactly
  // that many bytes keeps its storage and content.
  template <class T> void Resize(uint64_t count) { resizeBytes(count * sizeof(T)); }
  // Copies `count` records into the buffer from record `offset` on.  Writing
  // past the storage is a GL error (GLException).
  template <class T> void Write(const T *data, uint64_t count, uint64_t offset)
  {
    writeBytes(data, count * sizeof(T), offset * sizeof(T));
  }
  // The first `count` records of the buffer.
  template <class T> std::vector<T> Read(uint64_t count) const
  {
    std::vector<T> out(count);
    if (count > 0) {
      readBytes(out.data(), count * sizeof(T));
    }
    return out;
  }

private:
  void allocate(uint64_t bytes);
  void resizeBytes(uint64_t bytes);
  void writeBytes(const void *data, uint64_t bytes, uint64_t offsetBytes);
  void readBytes(void *out, uint64_t bytes) const;

  uint32_t bufferType_;
  uint32_t usage_;
  uint32_t bufferId_;
  uint64_t size_;
};

class Buffer2
{
public:
  Buffer2();
  ~Buffer2();
  Buffer2(const Buffer2 &) = delete;
  Buffer2 &operator=(const Buffer2 &) = delete;
  unsigned GetId() const { return id_; }

private:
  unsigned id_;
};

} // namespace OpenGL
} // namespace qel
