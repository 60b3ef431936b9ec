#pragma once
// GPU buffer objects (GLBuffer) and buffers viewed through a buffer texture
// (GLTexBuffer), so that shaders read them as buffer samplers or bind them
// as images.  Buffers release their GL objects in their destructors; client
// code binds the names (glId(), texture()) itself.

namespace LibOrn {
namespace GLHelpers {

// Lets the driver free the storage of buffers deleted since their last use.
// A tiling renderer keeps every resource a frame drew with until that
// frame's slot in its ring of frames comes round again: with few flushes
// (a dexel slicer reading its tiles back), Mesa's software renderer held
// deleted fragment tables of hundreds of megabytes for the rest of a run.
// This draws one pixel of a target of its own, flushed, as many times as
// such a ring holds frames (about 2 ms).  The caller's program, vertex
// array, draw framebuffer, renderbuffer, viewport, colour mask and
// rasterizer-discard, scissor and culling states are restored.
void releaseDeletedBuffers();

class GLBuffer
{
public:
  GLBuffer() : m_glId(0), m_Size(0), m_BufType(0x8C2A /*GL_TEXTURE_BUFFER*/) {}
  GLBuffer(unsigned int size, unsigned int type);
  // A new buffer of 'type' holding a copy of other's contents.
  GLBuffer(const GLBuffer &other, unsigned int type);
  GLBuffer(const GLBuffer &) = delete;
  GLBuffer &operator=(const GLBuffer &) = delete;
  virtual ~GLBuffer();
  virtual void terminate();
  // New, uninitialised storage of 'size' bytes; the buffer name is kept.
  virtual void resize(unsigned int size);

  // Creates the storage; no buffer may exist yet (assertion).
  void init(unsigned int size, unsigned int type);
  // This buffer becomes a GPU copy of 'other' (same target, assertion),
  // reallocated to other's size first when the sizes differ.
  void copy(const GLBuffer &other);
  // Hand a buffer from one wrapper to another: the taker adopts, then the
  // giver forgets.
  void adopt(const GLBuffer &other);
  void forget();

  unsigned int type() const { return m_BufType; }
  unsigned int glId() const { return m_glId; }
  unsigned int size() const { return m_Size; }

  unsigned int m_glId;
  unsigned int m_Size;

protected:
  unsigned int m_BufType;
};

class GLTexBuffer : public GLBuffer
{
public:
  GLTexBuffer() : m_Texture(0), m_Format(0) {}
  explicit GLTexBuffer(unsigned int size);
  GLTexBuffer(unsigned int size, unsigned int format);
  // A new buffer of other's size and contents, viewed with other's format.
  GLTexBuffer(const GLTexBuffer &other);
  GLTexBuffer &operator=(const GLTexBuffer &) = delete;
  ~GLTexBuffer() override;
  void terminate() override;
  // GLBuffer::resize, then the view is attached again with the same format.
  void resize(unsigned int size) override;

  // Storage with a view of format GL_R32UI, or of the given format.
  void init(unsigned int size);
  void init(unsigned int size, unsigned int format);
  // Copies other's contents; an empty buffer takes other's format too.
  void copy(const GLTexBuffer &other);
  void createTexture();
  void deleteTexture();
  void adopt(const GLTexBuffer &other);
  void forget();

  unsigned int texture() const { return m_Texture; }
  unsigned int format() const { return m_Format; }

private:
  unsigned int m_Texture;
  unsigned int m_Format;
};

} // namespace GLHelpers
} // namespace LibOrn
