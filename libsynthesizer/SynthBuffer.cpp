/*
 * Manages the lifetime and transfers of GL buffer objects. The typed templates of Buffer convert
 * record counts to bytes and end in the byte functions here, which bind the buffer to its current
 * target, do the transfer and leave that target bound to 0.
 */
#include "libsynthesizer/SynthBuffer.h"

namespace qel {
namespace OpenGL {

Buffer::Buffer() : bufferType_(GL_TEXTURE_BUFFER), usage_(GL_DYNAMIC_DRAW), bufferId_(0), size_(0) {}

Buffer::Buffer(uint64_t bytes) : Buffer()
{
  try {
    allocate(bytes);
  } catch (...) {
    // The delegated constructor has already finished, so the destructor also runs after this
    // throw; the zeroed name keeps it from deleting the buffer twice.
    if (bufferId_ != 0) {
      glDeleteBuffers(1, &bufferId_);
      bufferId_ = 0;
    }
    throw;
  }
}

Buffer::~Buffer()
{
  if (bufferId_ != 0) {
    glDeleteBuffers(1, &bufferId_);
  }
}

void Buffer::allocate(uint64_t bytes)
{
  size_ = bytes;
  glGenBuffers(1, &bufferId_);
  LIBORN_GL_CHECK_ERROR;
  glBindBuffer(bufferType_, bufferId_);
  LIBORN_GL_CHECK_ERROR;
  glBufferData(bufferType_, GLsizeiptr(size_), nullptr, usage_);
  LIBORN_GL_CHECK_ERROR;
  glBindBuffer(bufferType_, 0);
  LIBORN_GL_CHECK_ERROR;
}

// A change of size discards the content and creates a new buffer object, so ids fetched earlier
// and indexed bindings must be renewed.
void Buffer::resizeBytes(uint64_t bytes)
{
  if (bufferId_ != 0 && size_ == bytes) {
    return;
  }
  if (bufferId_ != 0) {
    glDeleteBuffers(1, &bufferId_);
    LIBORN_GL_CHECK_ERROR;
    bufferId_ = 0;
  }
  allocate(bytes);
}

void Buffer::writeBytes(const void *data, uint64_t bytes, uint64_t offsetBytes)
{
  glBindBuffer(bufferType_, bufferId_);
  glBufferSubData(bufferType_, GLintptr(offsetBytes), GLsizeiptr(bytes), data);
  LIBORN_GL_CHECK_ERROR;
  glBindBuffer(bufferType_, 0);
  LIBORN_GL_CHECK_ERROR;
}

void Buffer::readBytes(void *out, uint64_t bytes) const
{
  glBindBuffer(bufferType_, bufferId_);
  glGetBufferSubData(bufferType_, 0, GLsizeiptr(bytes), out);
  LIBORN_GL_CHECK_ERROR;
  glBindBuffer(bufferType_, 0);
  LIBORN_GL_CHECK_ERROR;
}

Buffer2::Buffer2() : id_(0)
{
  glGenBuffers(1, &id_);
  LIBORN_GL_CHECK_ERROR;
}

Buffer2::~Buffer2()
{
  if (id_ != 0) {
    glDeleteBuffers(1, &id_);
  }
}

} // namespace OpenGL
} // namespace qel
